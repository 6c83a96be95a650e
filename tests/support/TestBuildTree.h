#pragma once

namespace quorb::test {

// Points the fonts and the Lecture engine at the build tree's folders: a test executable does
// not sit where the installed application's executable would, beside them. Called by the test
// mains before anything looks for either.
void useBuildTree();

} // namespace quorb::test
