// The Lecture engine module's entry point.
#include "ModuleEngine.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const quorb::lecture::LectureEngine* quorb_lecture_engine_1() {
    return &quorb::lecture::moduleEngine();
}
