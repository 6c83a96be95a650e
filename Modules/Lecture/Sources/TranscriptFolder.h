#pragma once

#include <QString>

namespace quorb::lecture {

struct LectureClass;

// The folder of lecture transcripts, ~/Documents/Lectures, with a folder per class inside it.
namespace TranscriptFolder {

// ~/Documents/Lectures.
QString path();
// The class's folder inside it, named by the class's safe folder name.
QString path(const LectureClass& lectureClass);

// Creates the folder when missing (a failure is ignored) and opens it in the file manager.
void open();
void open(const LectureClass& lectureClass);

} // namespace TranscriptFolder

} // namespace quorb::lecture
