/*
 * Stores the island's state and announces it. The announced setters go through assign, which drops
 * a value equal to the old one, so repeating a write causes no redraw. Three kinds of news, about
 * the answer, the typed text and the focus, send a narrower signal after `changed`.
 */
#include "NotchModel.h"

namespace quorb::lecture {

// The field is written before the signal goes out, so a slot connected directly already reads the
// new value, and it runs before the setter returns.
template <typename T> bool NotchModel::assign(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    emit changed();
    return true;
}

void NotchModel::setPhase(IslandPhase value) {
    assign(phase_, value);
}

void NotchModel::setIslandSize(QSizeF value) {
    assign(islandSize_, value);
}

void NotchModel::setQuestion(const QString& value) {
    assign(question_, value);
}

void NotchModel::setAnswer(const QString& value) {
    assign(answer_, value);
}

void NotchModel::setAskedBy(const QString& value) {
    assign(askedBy_, value);
}

void NotchModel::setDimmed(bool value) {
    assign(dimmed_, value);
}

void NotchModel::setAnswerArrival(int value) {
    if (assign(answerArrival_, value))
        emit answerArrivalChanged();
}

void NotchModel::setAnswerFinal(bool value) {
    if (assign(answerFinal_, value))
        emit answerFinalChanged(value);
}

void NotchModel::setDropping(bool value) {
    assign(dropping_, value);
}

void NotchModel::setDropTargeted(bool value) {
    assign(dropTargeted_, value);
}

void NotchModel::setPeekMessage(const QString& value) {
    assign(peekMessage_, value);
}

void NotchModel::setInputText(const QString& value) {
    if (assign(inputText_, value))
        emit inputTextChanged(value);
}

// Works as a counter: asking for the focus again needs a new number, since an equal one sends
// nothing.
void NotchModel::setFocusRequest(int value) {
    if (assign(focusRequest_, value))
        emit focusRequested();
}

void NotchModel::setHasNotch(bool value) {
    assign(hasNotch_, value);
}

void NotchModel::setNotchWidth(double value) {
    assign(notchWidth_, value);
}

void NotchModel::setNotchHeight(double value) {
    assign(notchHeight_, value);
}

void NotchModel::setExpandedWidth(double value) {
    assign(expandedWidth_, value);
}

void NotchModel::setContentHeight(double value) {
    assign(contentHeight_, value);
}

} // namespace quorb::lecture
