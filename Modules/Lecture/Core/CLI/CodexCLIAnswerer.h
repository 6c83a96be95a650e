#pragma once

#include "Answerer.h"
#include "CLI/CLIEnvironment.h"
#include "Cancellation.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorb::lecture {

// The Codex tool as answer engine: one run of its exec command per request, with the prompt on
// standard input; a streamed request yields the whole reply as one piece. Requests may overlap;
// copies share one shutdown, which ends the runs started before it.
class CodexCLIAnswerer : public Answerer {
public:
    CodexCLIAnswerer(std::function<std::optional<QString>()> resolveExecutable,
                     std::function<QString()> model, QString workingDirectory,
                     std::function<EnvironmentMap()> environment, double timeout,
                     std::function<void(const QString&)> log);

    // The command line of one run; a blank model names none.
    static QStringList arguments(const QString& model);
    // What the tool reads on standard input.
    static QString input(const QString& system, const QString& user);

    using Answerer::streamJSON;
    AnswerStream streamJSON(const QString& system, const QString& user) override;
    // `maxTokens` is ignored: the tool takes no length bound.
    QCoro::Task<QString> complete(QString system, QString user, int maxTokens,
                                  CancelToken cancel = {}) override;
    QCoro::Task<void> warmUp(QString system) override;
    // Ends every run started before it; their requests throw `Cancelled`.
    QCoro::Task<void> shutdown() override;

    std::function<std::optional<QString>()> resolveExecutable;
    std::function<QString()> model;
    QString workingDirectory;
    std::function<EnvironmentMap()> environment;
    double timeout;
    std::function<void(const QString&)> log;

private:
    // The token of the runs started since the last shutdown; shared by copies.
    std::shared_ptr<CancelToken> m_runs = std::make_shared<CancelToken>();

    // A copy of the configuration runs the request, so it may outlive this object.
    static QCoro::Task<QString> run(CodexCLIAnswerer config, QString system, QString user,
                                    CancelToken cancel);
    static QCoro::Task<void> stream(CodexCLIAnswerer config, QString system, QString user,
                                    AnswerSink sink, CancelToken cancel);
};

} // namespace quorb::lecture
