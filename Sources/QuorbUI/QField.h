#pragma once

class QLineEdit;

namespace quorb {

// Gives a single-line text field the application's look: the body font in ink on a raised
// rounded surface, whose border turns to a 2-pixel accent line while the field has keyboard
// focus. Returns `field`.
QLineEdit* qField(QLineEdit* field);

} // namespace quorb
