/*
 * Answers each request by running the codex tool once and returning its trimmed output. Both
 * request paths meet in `run()`, which looks up the executable, checks the folder and waits for
 * the child; `complete()` awaits it directly, while `stream()` passes its outcome to a sink.
 * Copies of an answerer share one cancel token, through which a shutdown reaches the runs in
 * flight.
 */
#include "CodexCLIAnswerer.h"

#include "CLI/EngineFolder.h"
#include "CLI/ProcessRunner.h"
#include "ContinuousClock.h"
#include "TembrelError.h"
#include "UserCharacters.h"

namespace quorb::lecture {

// An empty `environment` function is replaced by the default, so `run()` can call it unchecked. An
// empty `log` stays empty and is tested before use.
CodexCLIAnswerer::CodexCLIAnswerer(std::function<std::optional<QString>()> resolveExecutable,
                                   std::function<QString()> model, QString workingDirectory,
                                   std::function<EnvironmentMap()> environment, double timeout,
                                   std::function<void(const QString&)> log)
    : resolveExecutable(std::move(resolveExecutable))
    , model(std::move(model))
    , workingDirectory(std::move(workingDirectory))
    , environment(environment
                      ? std::move(environment)
                      : std::function<EnvironmentMap()>(&CLIEnvironment::defaultEnvironment))
    , timeout(timeout)
    , log(std::move(log)) {}

QStringList CodexCLIAnswerer::arguments(const QString& model) {
    QStringList args{QStringLiteral("exec"), QStringLiteral("--skip-git-repo-check"),
                     QStringLiteral("--sandbox"), QStringLiteral("read-only")};
    // A model of " x " adds "-m x"; a blank one adds nothing, leaving the choice to the tool.
    const QString trimmed = UserCharacters::trimmed(model);
    if (!trimmed.isEmpty())
        args << QStringLiteral("-m") << trimmed;
    args << QStringLiteral("-"); // the prompt comes on standard input
    return args;
}

// The tool gets a single text, so the system prompt goes first and a ruled line parts it from the
// question.
QString CodexCLIAnswerer::input(const QString& system, const QString& user) {
    return system + QStringLiteral("\n\n---\n\n") + user;
}

QCoro::Task<QString> CodexCLIAnswerer::run(CodexCLIAnswerer config, QString system, QString user,
                                           CancelToken cancel) {
    // Executable, folder, model and environment are looked up on each run, so a change takes
    // effect with the next request.
    const std::optional<QString> executable = config.resolveExecutable();
    if (!executable)
        throw TembrelError::cliNotFound(QStringLiteral("codex"));
    if (auto problem = EngineFolder::problem(config.workingDirectory))
        throw TembrelError::cliFailed(*problem);
    const double start = ContinuousClock::now();
    const QStringList args = arguments(config.model());
    const std::optional<QString> stdinText = input(system, user);
    const EnvironmentMap env = config.environment();
    QString output;
    try {
        output = co_await ProcessRunner::run(*executable, args, stdinText, env,
                                             config.workingDirectory, config.timeout, cancel);
    } catch (const TembrelError&) {
        // A stopped child's exit is no failure of the tool.
        cancel.throwIfCancelled();
        throw;
    }
    // Reached only after a successful run, since failures leave by the exception; fractions are
    // cut off, so 1.2346 s is logged as 1234 ms.
    const auto ms = qint64((ContinuousClock::now() - start) * 1000.0);
    if (config.log)
        config.log(QStringLiteral("codex exec: %1 ms").arg(ms));
    co_return UserCharacters::trimmed(output);
}

QCoro::Task<QString> CodexCLIAnswerer::complete(QString system, QString user, int,
                                                CancelToken cancel) {
    const CodexCLIAnswerer config = *this;
    // Whichever is cancelled first, the caller's token or the shared one, ends the run.
    const CancelToken stop = either(cancel, *m_runs);
    co_return co_await run(config, std::move(system), std::move(user), stop);
}

QCoro::Task<void> CodexCLIAnswerer::stream(CodexCLIAnswerer config, QString system, QString user,
                                           AnswerSink sink, CancelToken cancel) {
    // Nobody awaits this task, so every exception has to go into the sink; otherwise the consumer
    // would not learn of the failure.
    try {
        const QString reply =
            co_await run(std::move(config), std::move(system), std::move(user), std::move(cancel));
        sink.yield(reply);
        sink.finish();
    } catch (...) {
        sink.fail(std::current_exception());
    }
}

AnswerStream CodexCLIAnswerer::streamJSON(const QString& system, const QString& user) {
    auto [answer, sink] = AnswerStream::create();
    // A child token lets one consumer end its own run without touching the others, while a
    // shutdown still reaches it through the parent.
    const CancelToken cancel = m_runs->child();
    // A consumer that stops listening stops the run, and with it the tool.
    sink.onTermination([cancel] { cancel.cancel(); });
    stream(*this, system, user, sink, cancel);
    return std::move(answer);
}

QCoro::Task<void> CodexCLIAnswerer::shutdown() {
    // The fresh token is assigned into the shared object, not to a new pointer, so all copies see
    // it. Without it, requests made after the shutdown would start out cancelled.
    m_runs->cancel();
    *m_runs = CancelToken();
    co_return;
}

// There is no process to keep ready, so this only checks that the executable can be found.
QCoro::Task<void> CodexCLIAnswerer::warmUp(QString) {
    if (!resolveExecutable())
        throw TembrelError::cliNotFound(QStringLiteral("codex"));
    co_return;
}

} // namespace quorb::lecture
