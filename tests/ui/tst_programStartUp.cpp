// The program's start-up as a user meets it: the built glyphon started on the X server the test
// command provides (no window manager), asking a chart service on loopback that counts its
// requests. Which window maps first, and how many requests have arrived by then, are read from
// the X server.
#include "FakeChartService.h"

#include <QTest>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const noexcept { xcb_disconnect(connection); }
};

// A top-level window of the program, as it was mapped.
struct MappedWindow {
    xcb_window_t id = 0;
    std::string title;
    std::size_t requestsAtMap = 0;
};

// The built program, started with its chart service address set, and the maps of its windows.
class ProgramRun {
public:
    // startupId: the desktop's start-up notice the program is given (DESKTOP_STARTUP_ID); none
    // when empty.
    // x: a connection to the X server, kept open by the caller; the run watches the root window
    // through it.
    ProgramRun(xcb_connection_t* x, const std::string& chartUrl, const std::string& startupId,
               const FakeChartService& service)
        : m_service(service), m_x(x)
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        m_pidAtom = atom("_NET_WM_PID");
        m_nameAtom = atom("_NET_WM_NAME");
        m_utf8Atom = atom("UTF8_STRING");
        m_protocolsAtom = atom("WM_PROTOCOLS");
        m_deleteAtom = atom("WM_DELETE_WINDOW");
        // Without a window manager every top-level window is a child of the root, so its map is
        // reported here.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_x, m_root, XCB_CW_EVENT_MASK, &mask);
        roundTrip();
        // Whatever an earlier run left queued.
        while (xcb_generic_event_t* old = xcb_poll_for_event(m_x))
            std::free(old);

        std::vector<std::string> settings;
        for (char** entry = environ; *entry; ++entry) {
            if (std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*entry, "GLYPHON_CHART_URL=", 18) != 0
                && std::strncmp(*entry, "DESKTOP_STARTUP_ID=", 19) != 0)
                settings.emplace_back(*entry);
        }
        if (!startupId.empty())
            settings.push_back("DESKTOP_STARTUP_ID=" + startupId);
        settings.push_back("QT_QPA_PLATFORM=xcb");
        settings.push_back("GLYPHON_CHART_URL=" + chartUrl);
        std::vector<char*> envp;
        for (std::string& setting : settings)
            envp.push_back(setting.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(GLYPHON_PROGRAM), nullptr};
        if (posix_spawn(&m_pid, GLYPHON_PROGRAM, nullptr, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
    }

    ~ProgramRun()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() const { return !xcb_connection_has_error(m_x) && m_pid > 0; }

    // The next top-level window of the program mapped, waited for up to timeout.
    std::optional<MappedWindow> nextMap(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(m_x), &std::free);
            if (!event) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                continue;
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            const std::size_t requests = m_service.requestCount();
            if (map->override_redirect || property(map->window, m_pidAtom, XCB_ATOM_CARDINAL).size() != 4)
                continue;
            std::uint32_t owner = 0;
            std::memcpy(&owner, property(map->window, m_pidAtom, XCB_ATOM_CARDINAL).data(), 4);
            if (static_cast<pid_t>(owner) == m_pid)
                return MappedWindow{map->window, property(map->window, m_nameAtom, m_utf8Atom), requests};
        }
        return std::nullopt;
    }

    // Asks the window to close, as a window manager's close button does.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_protocolsAtom;
        message.data.data32[0] = m_deleteAtom;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(m_x);
    }

private:
    void roundTrip() { std::free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr)); }

    xcb_atom_t atom(const char* name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_x,
                                  xcb_intern_atom(m_x, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    std::string property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_x, xcb_get_property(m_x, 0, window, name, type, 0, 1024), nullptr),
            &std::free);
        if (!reply || reply->type != type)
            return {};
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }

    const FakeChartService& m_service;
    xcb_connection_t* m_x;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
    xcb_atom_t m_nameAtom = 0;
    xcb_atom_t m_utf8Atom = 0;
    xcb_atom_t m_protocolsAtom = 0;
    xcb_atom_t m_deleteAtom = 0;
    pid_t m_pid = -1;
};

}  // namespace

class TestProgramStartUp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void firstWindowAndRequests_data();
    void firstWindowAndRequests();

private:
    // Held for the whole test: an X server that loses its last client resets, and refuses
    // connections meanwhile.
    std::unique_ptr<xcb_connection_t, XcbDisconnect> m_x;
};

void TestProgramStartUp::initTestCase()
{
    if (!std::getenv("DISPLAY"))
        QSKIP("no X display; the test command runs this under xvfb-run");
    m_x.reset(xcb_connect(nullptr, nullptr));
    QVERIFY(!xcb_connection_has_error(m_x.get()));
}

void TestProgramStartUp::firstWindowAndRequests_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("startupId");
    QTest::newRow("the service draws the picture") << false << QString();
    QTest::newRow("the service refuses the request") << true << QString();
    // Launched by a desktop that sends a start-up notice, which Qt takes out of the environment.
    const QString notice = QStringLiteral("glyphon-test_TIME0");
    QTest::newRow("a start-up notice, the service draws the picture") << false << notice;
    QTest::newRow("a start-up notice, the service refuses the request") << true << notice;
}

void TestProgramStartUp::firstWindowAndRequests()
{
    QFETCH(bool, refused);
    QFETCH(QString, startupId);
    FakeChartService service;
    if (refused)
        service.answerWith(testsupport::Reply::withStatus(400, "no chart here\n", "text/plain; charset=utf-8"));
    ProgramRun program(m_x.get(), service.server().baseUrl(), startupId.toStdString(), service);
    QVERIFY(program.started());

    // Exactly one request, answered before any window shows; a refusal's box comes first, and
    // the main window only once it is closed.
    std::optional<MappedWindow> first = program.nextMap(60s);
    QVERIFY(first);
    QCOMPARE(first->requestsAtMap, std::size_t{1});
    if (refused) {
        QCOMPARE(first->title, std::string("QR Codes Generator"));
        QVERIFY(!program.nextMap(300ms));
        program.close(first->id);
        first = program.nextMap(20s);
        QVERIFY(first);
    }
    QCOMPARE(first->title, std::string("Glyphon 1.0"));
    QVERIFY(!program.nextMap(300ms));
    QCOMPARE(service.requestCount(), std::size_t{1});
}

QTEST_GUILESS_MAIN(TestProgramStartUp)
#include "tst_programStartUp.moc"
