/*
 * Turns stored text and Booleans into usable settings, filling in a default where nothing usable
 * is stored. Getters and setters share small helpers that open the store, build the key and trim
 * the text, so reading and writing agree on both. The tool lookup combines the stored path with
 * the home folder and the search path of the environment.
 */
#include "AppSettings.h"

#include "CLI/CLIResolver.h"
#include "CLI/ClaudeCLIArguments.h"
#include "CLI/EngineFolder.h"
#include "Logging.h"

#include <QDir>

namespace quorb::lecture::AppSettings {

namespace {

// Each engine has a key of its own, such as "model.codex", so switching engines keeps the model
// chosen for the other.
QString modelKey(AnswerEngine engine) {
    return Keys::modelPrefix + AnswerEngines::rawValue(engine);
}

QString cliPathKey(AnswerEngine engine) {
    return Keys::cliPathPrefix + AnswerEngines::rawValue(engine);
}

QString trimmedText(const QString& key) {
    return lectureDefaults()->stringValue(key).value_or(QString()).trimmed();
}

// Blank text removes the key instead of storing an empty value, which brings the default back; "
// abc " is stored as "abc".
void storeTrimmed(const QString& key, const QString& text) {
    const QString trimmed = text.trimmed();
    const auto store = lectureDefaults();
    if (trimmed.isEmpty())
        store->remove(key);
    else
        store->setValue(key, trimmed);
}

bool onUnlessFalse(const QString& key) {
    return lectureDefaults()->boolValue(key).value_or(true);
}

} // namespace

std::unique_ptr<Preferences> lectureDefaults() {
    return std::make_unique<Preferences>(QString::fromLatin1(Logging::lectureIdentifier));
}

AnswerEngine engine() {
    const auto stored = lectureDefaults()->stringValue(Keys::engine);
    // A missing value is an empty optional, which equals no string, so it leads to Claude as any
    // other text does.
    return stored == AnswerEngines::rawValue(AnswerEngine::codexCLI) ? AnswerEngine::codexCLI
                                                                     : AnswerEngine::claudeCLI;
}

QString model(AnswerEngine engine) {
    const QString stored = trimmedText(modelKey(engine));
    return stored.isEmpty() ? AnswerEngines::defaultModel(engine) : stored;
}

void setModel(const QString& model, AnswerEngine engine) {
    storeTrimmed(modelKey(engine), model);
}

// One key serves here whichever engine is chosen, unlike the answer model.
QString summaryModel() {
    const QString stored = trimmedText(Keys::summaryModel);
    return stored.isEmpty() ? ClaudeCLIArguments::defaultSummaryModel : stored;
}

void setSummaryModel(const QString& model) {
    storeTrimmed(Keys::summaryModel, model);
}

QString cliPathOverride(AnswerEngine engine) {
    return lectureDefaults()->stringValue(cliPathKey(engine)).value_or(QString());
}

void setCLIPathOverride(const QString& path, AnswerEngine engine) {
    storeTrimmed(cliPathKey(engine), path);
}

bool speakerDetection() {
    return onUnlessFalse(Keys::speakerDetection);
}

bool haptics() {
    return onUnlessFalse(Keys::haptics);
}

bool useBrandFont() {
    return onUnlessFalse(Keys::useBrandFont);
}

QString cliWorkingDirectory() {
    return EngineFolder::make();
}

std::optional<QString> resolvedCLI(AnswerEngine engine) {
    const QString override = cliPathOverride(engine);
    // An unset variable is passed as nothing, an empty one as an empty string, so the resolver can
    // tell them apart.
    const std::optional<QString> pathEnv = qEnvironmentVariableIsSet("PATH")
                                               ? std::optional(qEnvironmentVariable("PATH"))
                                               : std::nullopt;
    return CLIResolver::resolve(AnswerEngines::binaryName(engine), override, QDir::homePath(),
                                pathEnv);
}

} // namespace quorb::lecture::AppSettings
