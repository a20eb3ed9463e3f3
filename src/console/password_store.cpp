/*
 * Builds the system password store. MakeSystemPasswordStore returns nullptr when the keychain is
 * switched off or the build lacks keychain support; otherwise it returns a store over QtKeychain
 * jobs. Each Read or Write starts an asynchronous job and waits for it in a local event loop with
 * a time-out, so callers get a synchronous answer. The first time-out or failure marks the store
 * unavailable, and from then on every call returns at once without touching the keychain.
 */
#include "console/password_store.h"

#include <QGuiApplication>

#ifdef ORVIK_HAVE_KEYCHAIN
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>
#endif

namespace orvik::console {

namespace {

bool KeychainSwitchedOff() {
    const QByteArray off = qgetenv("ORVIK_NO_KEYCHAIN");
    // Any non-empty value other than "0" switches it off, for example ORVIK_NO_KEYCHAIN=1. Unset
    // or "0" leaves it on.
    if (!off.isEmpty() && off != "0") return true;
    const QString platform = QGuiApplication::platformName();
    // The offscreen and minimal platforms switch the keychain off as well.
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

#ifdef ORVIK_HAVE_KEYCHAIN

// A keychain that does not answer within this time counts as absent (a
// locked keyring that asks for its password gets that long).
constexpr int kTimeoutMs = 20000;

class TKeychainStore final : public IPasswordStore {
public:
    explicit TKeychainStore(QString AService) : FService(std::move(AService)) {}

    TReadResult Read(const std::string& AKey) override {
        if (FUnavailable) return {};
        // The job deletes itself when it finishes, even after a time-out.
        auto* job = new QKeychain::ReadPasswordJob(FService);
        job->setAutoDelete(true);
        job->setKey(QString::fromStdString(AKey));
        TReadResult result;
        const bool finished = Wait(*job, [&](QKeychain::Job& AJob) {
            // Maps the job's error to three outcomes: found with its text, not found, or any other
            // error as unavailable.
            switch (AJob.error()) {
            case QKeychain::NoError:
                result.Status = TStatus::Found;
                result.Text = static_cast<QKeychain::ReadPasswordJob&>(AJob).textData().toStdString();
                break;
            case QKeychain::EntryNotFound:
                result.Status = TStatus::NotFound;
                break;
            default:
                result.Status = TStatus::Unavailable;
                break;
            }
        });
        // A missing entry leaves the store usable; only a time-out or another error disables it.
        if (!finished || result.Status == TStatus::Unavailable) FUnavailable = true;
        return result;
    }

    bool Write(const std::string& AKey, const std::string& AText) override {
        if (FUnavailable) return false;
        auto* job = new QKeychain::WritePasswordJob(FService);
        job->setAutoDelete(true);
        job->setKey(QString::fromStdString(AKey));
        job->setTextData(QString::fromStdString(AText));
        bool stored = false;
        const bool finished = Wait(*job, [&](QKeychain::Job& AJob) { stored = AJob.error() == QKeychain::NoError; });
        if (!finished || !stored) FUnavailable = true;
        return stored;
    }

private:
    // Starts AJOB and runs a local event loop until it finishes or the time
    // runs out; ONDONE sees the finished job.
    template <class F>
    static bool Wait(QKeychain::Job& AJob, F&& AOnDone) {
        QEventLoop loop;
        bool done = false;
        // The loop is the connection's context, so after a time-out the connection is dropped with
        // the loop and a late finish never touches Wait's dead locals.
        QObject::connect(&AJob, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* AFinished) {
            done = true;
            AOnDone(*AFinished);
            loop.quit();
        });
        // Also tied to the loop, so this timer dies when Wait returns.
        QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
        AJob.start();
        // The job may finish inside start(). A quit() before exec() would not stop the loop, so
        // exec is skipped when done is already true. User input is held back while waiting.
        if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
        return done;
    }

    QString FService;
    // Set on the first time-out or failure and never reset.
    bool FUnavailable = false;
};

#endif

}  // namespace

std::unique_ptr<IPasswordStore> MakeSystemPasswordStore(const std::string& AService) {
    if (KeychainSwitchedOff()) return nullptr;
#ifdef ORVIK_HAVE_KEYCHAIN
    return std::make_unique<TKeychainStore>(QString::fromStdString(AService));
#else
    (void)AService;
    return nullptr;
#endif
}

}  // namespace orvik::console
