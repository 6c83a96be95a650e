#pragma once

// The record readers, each written once over the object interface JsonReader.h uses, and built
// for QJsonObject and for the stream's quick reader (FlatJson.h). The records' own `fromJson`
// are these over QJsonObject.

#include "DeskActivity.h"
#include "DeskEvents.h"
#include "DeskMessage.h"
#include "DeskTodo.h"
#include "DeskTool.h"
#include "DeskWorking.h"

namespace quorb::deskjson {

template <class Object> DeskEvents readEvents(const Object& o);
template <class Object> DeskMessage readMessage(const Object& o);
template <class Object> DeskActivity readActivity(const Object& o);
template <class Object> DeskTool readTool(const Object& o);
template <class Object> DeskWorking readWorking(const Object& o);
template <class Object> DeskTodo readTodo(const Object& o);

} // namespace quorb::deskjson
