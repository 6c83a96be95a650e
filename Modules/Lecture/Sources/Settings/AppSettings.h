#pragma once

#include "CLI/AnswerEngine.h"
#include "Preferences.h"

#include <QString>

#include <memory>
#include <optional>

namespace quorb::lecture {

// The Lecture module's settings, kept in a store of their own named by the Lecture identifier.
// Every accessor reads the store afresh and keeps no state, so it may be called from any thread.
namespace AppSettings {

namespace Keys {
inline const QString engine = QStringLiteral("engine");
inline const QString modelPrefix = QStringLiteral("model.");
inline const QString summaryModel = QStringLiteral("summaryModel");
inline const QString cliPathPrefix = QStringLiteral("cliPath.");
inline const QString speakerDetection = QStringLiteral("speakerDetection");
inline const QString haptics = QStringLiteral("haptics");
inline const QString useBrandFont = QStringLiteral("useBrandFont");
inline const QString currentClassID = QStringLiteral("currentClassID");
} // namespace Keys

// The Lecture settings store. Each call opens it anew on the current home; instances on the
// same file share their data within the process.
std::unique_ptr<Preferences> lectureDefaults();

// Claude unless the store holds exactly "codex".
AnswerEngine engine();

// The stored model, trimmed; the engine's default when that is empty.
QString model(AnswerEngine engine);
// Stores the trimmed text, or removes the key when it is empty.
void setModel(const QString& model, AnswerEngine engine);

QString summaryModel();
void setSummaryModel(const QString& model);

// As stored (the resolver trims it); empty when there is none.
QString cliPathOverride(AnswerEngine engine);
void setCLIPathOverride(const QString& path, AnswerEngine engine);

// True unless the store holds the Boolean false.
bool speakerDetection();
bool haptics();
bool useBrandFont();

// The answer engines' private working folder, created when missing.
QString cliWorkingDirectory();

// Where the engine's tool is, searched afresh on every call; nothing when it is not found.
std::optional<QString> resolvedCLI(AnswerEngine engine);

} // namespace AppSettings

} // namespace quorb::lecture
