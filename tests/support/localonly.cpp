/*
 * Helpers for tests with a web page. runScript() runs JavaScript and waits for its result;
 * waitForTestPage() polls through it until the page has loaded and defines testState;
 * recordCalls() wraps page functions to log their calls. LocalOnly blocks and records each request
 * whose URL is not file or data, or loopback when allowed.
 */
#include "support/localonly.h"

#include <QUrl>

#include <QSharedPointer>
#include <QTest>
#include <QWebEnginePage>

#include "support/testkit.h"

namespace KorvelTest {

QVariant runScript(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    // Shared with the callback, which may still come after a time-out.
    struct Result {
        QVariant value;
        bool done = false;
    };
    // Shared, so a callback arriving after the time-out still writes to live memory.
    const auto result = QSharedPointer<Result>::create();
    page->runJavaScript(script, [result](const QVariant &v) {
        result->value = v;
        result->done = true;
    });
    (void)QTest::qWaitFor([&] { return result->done; }, timeoutMs < 0 ? kWaitMs : timeoutMs);
    // An invalid QVariant when no result came in time.
    return result->value;
}

bool waitForTestPage(QWebEnginePage *page, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            return runScript(page, QStringLiteral("document.readyState == 'complete' && typeof testState == 'function'"))
                .toBool();
        },
        timeoutMs < 0 ? kWaitMs : timeoutMs);
}

bool recordCalls(QWebEnginePage *page, const QStringList &functions)
{
    // {"a", "b"} becomes 'a','b' for the array literal.
    const QString names = QStringLiteral("'") + functions.join(QStringLiteral("','")) + QStringLiteral("'");
    // Each wrapped function logs its name and arguments to window.calls, every argument written
    // through toFixed(12), then calls the original with the same this and arguments.
    return runScript(page, QStringLiteral(R"(
window.calls = [];
[%1].forEach(function(n) {
    var f = window[n];
    window[n] = function() {
        var a = Array.prototype.map.call(arguments, function(v) { return v.toFixed(12); });
        window.calls.push(n + '(' + a.join(',') + ')');
        return f.apply(this, arguments);
    };
});
true;
)").arg(names))
        .toBool();
}


LocalOnly::LocalOnly(Loopback loopback, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent), m_loopback(loopback)
{
}

bool LocalOnly::isLocal(const QUrl &url, Loopback loopback)
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("file") || scheme == QLatin1String("data"))
        return true;
    return loopback == AllowLoopback
           && (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost"));
}

void LocalOnly::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    if (!isLocal(url, m_loopback)) {
        // Each blocked URL is kept in blocked for the test to check.
        blocked << url.toString();
        info.block(true);
    }
}

}  // namespace KorvelTest
