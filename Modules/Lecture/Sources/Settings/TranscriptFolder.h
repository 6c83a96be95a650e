#pragma once

#include <QString>

namespace quorb::lecture {

struct LectureClass;

// The folder of lecture transcripts, ~/Documents/Lectures, with a folder per class inside it.
namespace TranscriptFolder {

// ~/Documents/Lectures.
QString path();
// A class's folder inside it, by the class's safe folder name (`LectureClass::folderName`).
QString path(const QString& classFolderName);
QString path(const LectureClass& lectureClass);

// Creates the folder when missing (a failure is ignored) and opens it in the file manager. Only
// by class: a name typed or read elsewhere never picks the folder that opens.
void open();
void open(const LectureClass& lectureClass);

} // namespace TranscriptFolder

} // namespace quorb::lecture
