#pragma once

namespace quorb::lecture {

// Whether the sound server the process would use (PULSE_SERVER, else the user's own) accepts a
// connection of its own within `timeout` seconds. Shares nothing with the microphone's
// connections, so an opening stuck there does not hold it. Any thread.
bool soundServerAnswers(double timeout);

} // namespace quorb::lecture
