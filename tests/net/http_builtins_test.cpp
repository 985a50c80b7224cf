/*
 * Runs the HTTP builtins against a local python server and checks what goes out and what the async
 * event brings back. A builtin returns a request id at once, or -1 for a refused URL; Await then
 * runs async passes until that id's final event has been recorded. Most of the server's replies
 * echo the request, so a test reads the sent method, headers and body from the result text. The
 * last test replaces the recording sink with a loaded game whose own event code stores the values.
 */
#include "net/http_builtins.h"

#include "../runtime/game_fixture.h"
#include "http_fixture.h"
#include "os/os_tls.h"
#include "runtime/async_events.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Every value is added as text, even a number such as a Content-Length of "10". The caller gets
// the handle, which is what http_request takes as its header map.
int MapOf(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    const int32_t map = DsMap_CreateFromPairs(0);
    for (const auto& [key, value] : pairs)
        DsMap_TryAddString(map, key, value);
    return map;
}

// A buffer whose used size covers its bytes, as a game's written buffer has.
int Written(const std::string& bytes)
{
    const int index = Buffer_Create(int(bytes.size()), eBuffer_Fixed, 1);
    std::memcpy(Buffer_Get(index)->m_pData, bytes.data(), bytes.size());
    // The bytes were copied straight into the memory, so the used size has to be set by hand. A
    // used size of 0 would make http_request treat the buffer as the place for the response.
    Buffer_Get(index)->m_usedSize = int32_t(bytes.size());
    return index;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(HttpTest, OnlyLowerCaseHttpUrlsStartARequest)
{
    // In turn: another scheme, the right scheme in capitals, no scheme, and no text at all.
    for (const char* url : {"ftp://127.0.0.1/x", "HTTP://127.0.0.1/x", "127.0.0.1/x", ""}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(Num("http_get", {Str(url)}), -1);
        EXPECT_EQ(Num("http_post_string", {Str(url), Str("a")}), -1);
        EXPECT_EQ(Num("http_request", {Str(url), Str("GET"), N(-1), Str("")}), -1);
    }
    EXPECT_EQ(g_HttpPendingList, nullptr) << "nothing was started";
    EXPECT_TRUE(g_HttpInUse) << "set even for a refused URL";
}

TEST_F(HttpTest, GetAsksForThePathAndDeliversTheResultMap)
{
    const int id = int(Num("http_get", {Str(Url("/echo/path?q=1").c_str())}));
    ASSERT_GE(id, 0);
    // The pointer leads into the fixture's vector of events. A later Await can add events and move
    // them, so finish with one result before waiting for the next.
    const SHttpEvent* done = Await(id);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->eventNumber, 62);
    // The six are id, url, result, http_status, status and response_headers.
    EXPECT_EQ(done->Keys(), 6u);
    EXPECT_EQ(done->texts.at("url"), Url("/echo/path?q=1"));
    const std::string& result = done->texts.at("result");
    // Searching backwards from position 0 can only match at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(result.rfind("GET /echo/path?q=1\n", 0), 0u) << result;
    EXPECT_TRUE(Has(result, "User-Agent: Varnix HTTP\n"));
    EXPECT_FALSE(Has(result, "Accept:")) << "a GET sends no Accept header";
    EXPECT_EQ(done->numbers.at("http_status"), 200);
    EXPECT_EQ(done->numbers.at("status"), 0);
    EXPECT_EQ(done->headers.at("Content-Length"), std::to_string(result.size()));

    const SHttpEvent* headers = Await(int(Num("http_get", {Str(Url("/headers").c_str())})));
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(headers->headers.at("A"), "1") << "the first of a repeated header wins";
    EXPECT_EQ(headers->headers.at("B"), "x");
}

TEST_F(HttpTest, BodiesGoOutAsTheBuiltinsSay)
{
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += char('a' + i % 26);
    // Each case holds a function and not an id, so its request starts inside the loop and is
    // finished before the next one begins.
    struct SCase
    {
        const char* what;
        std::function<int()> start;
        std::vector<std::string> want;   // parts of the echoed request
        std::string wantBody;            // what the echo ends with after the headers
        std::vector<std::string> absent; // parts that must not be there
    };
    const SCase cases[] = {
        {"post",
         [&] {
             return int(Num("http_post_string", {Str(Url("/echo").c_str()), Str("a=1&b=2")}));
         },
         {"POST /echo\n", "Content-Type: application/x-www-form-urlencoded\n", "Accept: */*\n"},
         "a=1&b=2",
         {}},
        {"Content-Length lowers a buffer body",
         [&] {
             // The buffer holds 100 bytes but the header says 10, so just "abcdefghij" is sent.
             return int(Num("http_request",
                            {Str(Url("/echo").c_str()), Str("PUT"),
                             N(MapOf({{"Content-Length", "10"}, {"X-Test", "yes"}})), N(Written(hundred))}));
         },
         {"PUT /echo\n", "Content-Length: 10\n", "X-Test: yes\n", "Accept: */*\n"},
         hundred.substr(0, 10),
         {}},
        {"string body",
         [&] {
             return int(Num("http_request", {Str(Url("/echo").c_str()), Str("DELETE"), N(-1), Str("gone")}));
         },
         {"DELETE /echo\n"},
         "gone",
         {}},
        {"no such buffer sends nothing",
         [&] {
             // No buffer has the number 999, so there is no body, and the Content-Length of 10
             // from the map gives way to 0.
             return int(Num("http_request", {Str(Url("/echo").c_str()), Str("PATCH"),
                                             N(MapOf({{"Content-Length", "10"}})), N(999)}));
         },
         {"PATCH /echo\n", "Content-Length: 0\n"},
         "",
         {}},
        {"a GET request has no Accept",
         [&] {
             return int(Num("http_request", {Str(Url("/echo").c_str()), Str("GET"), N(-1), Str("")}));
         },
         {"GET /echo\n"},
         "",
         {"Accept:"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SHttpEvent* done = Await(c.start());
        ASSERT_NE(done, nullptr);
        const std::string& result = done->texts.at("result");
        for (const std::string& part : c.want)
            EXPECT_TRUE(Has(result, part)) << part << " in\n" << result;
        for (const std::string& part : c.absent)
            EXPECT_FALSE(Has(result, part)) << part << " in\n" << result;
        // The echo puts an empty line between headers and body, so the body starts two characters
        // after the match. With no body, that position is the end of the text and the result is
        // empty.
        EXPECT_EQ(result.substr(result.find("\n\n") + 2), c.wantBody);
    }
}

TEST_F(HttpTest, AnEmptyBufferReceivesTheResponse)
{
    const int buffer = Buffer_Create(4, eBuffer_Grow, 1);
    // The used size of 0 is what turns the buffer from a request body into the target for the
    // response. It starts with 4 bytes and has to grow to take the echo.
    Buffer_Get(buffer)->m_usedSize = 0;
    const SHttpEvent* done =
        Await(int(Num("http_request", {Str(Url("/echo/into").c_str()), Str("GET"), N(-1), N(buffer)})));
    ASSERT_NE(done, nullptr);
    IBuffer* b = Buffer_Get(buffer);
    // The position after the copy is the length of the body, since writing began at 0. The event's
    // result is this number instead of the text.
    const std::string body(reinterpret_cast<char*>(b->m_pData), size_t(b->m_position));
    EXPECT_EQ(body.rfind("GET /echo/into\n", 0), 0u);
    EXPECT_EQ(done->numbers.at("result"), double(body.size())) << "the position after the copy";
    EXPECT_EQ(done->numbers.at("contentLength"), double(body.size()));
    EXPECT_EQ(done->numbers.at("sizeDownloaded"), double(body.size()));
    EXPECT_EQ(done->numbers.at("status"), 0);
    EXPECT_EQ(b->m_refCount, 0) << "the request lets the buffer go";
}

TEST_F(HttpTest, FailuresAndEmptyBodiesReportThemselves)
{
    int closedPort = 0;
    {
        // The peer takes a free port and is destroyed at the end of the block, so the port number
        // is known but nobody answers on it.
        CRawPeer gone;
        ASSERT_TRUE(gone.BindAny());
        closedPort = gone.Port();
    }
    struct SCase
    {
        std::string url;
        double httpStatus;
        double status;
        std::string result;
    };
    // The status follows the body and not the HTTP code: an empty 200 reply gives -1, while a 404
    // with text gives 0. A refused connection has no HTTP code and reports 0 there. The redirect
    // is followed, so the echo names the second path.
    const SCase cases[] = {
        {Url("/empty"), 200, -1, ""},
        {Url("/missing"), 404, 0, "not here"},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", 0, -1, ""},
        {Url("/redirect"), 200, 0, "GET /echo/redirected\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.url);
        const SHttpEvent* done = Await(int(Num("http_get", {Str(c.url.c_str())})));
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->numbers.at("http_status"), c.httpStatus);
        EXPECT_EQ(done->numbers.at("status"), c.status);
        // Only the beginning is compared, because the echo goes on with headers after its first
        // line.
        EXPECT_EQ(done->texts.at("result").substr(0, c.result.size()), c.result);
    }
    EXPECT_TRUE(Logged("HttpError:HttpSendRequest: ")) << m_log.m_text;
}

TEST_F(HttpTest, ATransferCutShortIsAFailureInEveryForm)
{
    struct SCase
    {
        const char* path;
        double status;
        const char* body;
    };
    const SCase cases[] = {
        {"/five", 0, "hello"},
        {"/cut", -1, ""},      // 5 of 1000 announced bytes, then a reset
        {"/cutchunk", -1, ""}, // a reset inside a chunk
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.path);
        // The log would otherwise still hold the read error of an earlier path, and the check
        // below expects one only for the cut transfers.
        m_log.m_text.clear();
        const SHttpEvent* got = Await(int(Num("http_get", {Str(Url(c.path).c_str())})));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->numbers.at("status"), c.status);
        if (c.status == 0) {
            EXPECT_EQ(got->texts.at("result"), c.body);
        }
        EXPECT_EQ(Logged("HttpError:InternetReadFile: "), c.status < 0) << m_log.m_text;

        const int buffer = Buffer_Create(4, eBuffer_Grow, 1);
        // The same path is fetched again into a buffer and then into a file, as all three forms
        // must report the same status.
        Buffer_Get(buffer)->m_usedSize = 0;
        got = Await(int(Num("http_request", {Str(Url(c.path).c_str()), Str("GET"), N(-1), N(buffer)})));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->numbers.at("status"), c.status) << "into a buffer";
        Buffer_Delete(buffer);

        // The first path succeeds and leaves this file behind. Without the removal, the check
        // after a cut transfer would find the old one.
        std::filesystem::remove(Save("cut.txt"));
        got = Await(int(Num("http_get_file", {Str(Url(c.path).c_str()), Str("cut.txt")})));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->numbers.at("status"), c.status) << "into a file";
        EXPECT_EQ(std::filesystem::exists(Save("cut.txt")), c.status == 0)
            << "a body cut short is not written as the file";
    }
}

TEST_F(HttpTest, GetFileWritesTheBodyIntoTheSaveArea)
{
    const SHttpEvent* done =
        Await(int(Num("http_get_file", {Str(Url("/echo/file").c_str()), Str("sub/out.txt")})));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->numbers.at("status"), 0);
    // For a file download the result text is the full path of the written file, not the body.
    EXPECT_EQ(done->texts.at("result"), Save("sub/out.txt"));
    std::ifstream file(Save("sub/out.txt"));
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str().rfind("GET /echo/file\n", 0), 0u);
}

TEST_F(HttpTest, CookiesAreKeptUnlessTheRequestBringsItsOwn)
{
    // The cookie set by this reply is kept between requests, so the next one sends it without
    // being told to. A Cookie header in the request's own map replaces the kept cookies and is not
    // merged with them.
    ASSERT_NE(Await(int(Num("http_get", {Str(Url("/setcookie").c_str())}))), nullptr);
    const SHttpEvent* shared = Await(int(Num("http_get", {Str(Url("/echo").c_str())})));
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(Has(shared->texts.at("result"), "Cookie: flavour=oat\n"));
    const SHttpEvent* own = Await(int(Num(
        "http_request", {Str(Url("/echo").c_str()), Str("GET"), N(MapOf({{"Cookie", "mine=1"}})), Str("")})));
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(Has(own->texts.at("result"), "Cookie: mine=1\n"));
    EXPECT_FALSE(Has(own->texts.at("result"), "flavour"));
}

TEST_F(HttpTest, HttpsChecksTheCertificate)
{
    const auto [cert, key] = MakeCertificate(Game());
    CPythonServer secure(Game(), "https_server.py", kHttpServerScript, {cert, key});
    ASSERT_GT(secure.Port(), 0);
    // The server's certificate was made for this test and is not in the trust store yet, so the
    // request ends before any HTTP status arrives and the code is 0.
    const SHttpEvent* untrusted = Await(int(Num("http_get", {Str(secure.Url("https", "/echo").c_str())})));
    ASSERT_NE(untrusted, nullptr);
    EXPECT_EQ(untrusted->numbers.at("http_status"), 0);
    OsTls_SetTrustFile(cert.c_str());
    const SHttpEvent* trusted = Await(int(Num("http_get", {Str(secure.Url("https", "/echo").c_str())})));
    // Called before the assertions, because a failing ASSERT leaves the test at once and would
    // skip it, and later tests would run with this certificate.
    OsTls_SetTrustFile("");
    ASSERT_NE(trusted, nullptr);
    EXPECT_EQ(trusted->numbers.at("http_status"), 200);
    EXPECT_EQ(trusted->texts.at("result").rfind("GET /echo\n", 0), 0u);
}

namespace {

// A game whose object keeps the HTTP event's values in globals; the real async pass
// (Run_HandleAsyncEvents) delivers to it, as the game step does every frame.
class HttpGameTest : public FileAreaTest
{
  protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        KeepRequestsLocal();
        m_server = std::make_unique<CPythonServer>(Game(), "http_server.py", kHttpServerScript);
        ASSERT_GT(m_server->Port(), 0);
    }
    // Pending requests go first, while the server and the data they use still exist. The instances
    // are cleared before the game they were made from is freed, and the server stops near the end.
    void TearDown() override
    {
        HttpReq_FreeAll();
        m_instances.Clear();
        TestGame_Free();
        DS_FreeAll();
        Buffer_DeleteAll();
        m_server.reset();
        FileAreaTest::TearDown();
    }
    // Gives the assembly for global.<global> = async_load[? key]. Arguments are pushed last to
    // first, so the key goes before the map, and the 2 is the argument count.
    static std::string Keep(const char* key, const char* global)
    {
        return std::string("push.s \"") + key +
               "\"\nconv.s.v\npush.v builtin.async_load\ncall.i ds_map_find_value 2\npop.v.v global." +
               global + "\n";
    }

    std::unique_ptr<CPythonServer> m_server;
    CTestRoom m_room;
    CTestInstances m_instances;
};

} // namespace

TEST_F(HttpGameTest, TheHttpEventReachesTheGame)
{
    // The id is stored before the status in the same event, so once code is 200, req is already
    // set.
    const std::string code = Keep("id", "req") + Keep("http_status", "code");
    std::string log;
    ASSERT_TRUE(TestGame_Load(TestGame().Object("o_probe", {{EEvent::Other, 62, code}}).Build(), &log))
        << log;
    Object_BuildEventLists();
    m_room.Enter();
    // The loop below reads the globals before any event has run, so they need a value, and -1 is
    // neither a valid id nor a status.
    for (const char* g : {"req", "code"})
        TestGame_SetGlobal(g, -1);
    CInstance* probe = m_instances.Make(0);
    const std::string url = m_server->Url("http", "/echo/game");
    RValue id = TestGame_CallBuiltin("http_get", probe, {TestGame_String(url.c_str())});
    ASSERT_GE(id.real, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The event arrives some passes after the call, so the pass is repeated as a game would do
    // each frame. The deadline of ten seconds keeps a missing event from hanging the test, and the
    // check after the loop then fails.
    while (TestGame_GlobalReal("code") != 200 && std::chrono::steady_clock::now() < deadline) {
        Run_HandleAsyncEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(TestGame_GlobalReal("code"), 200);
    EXPECT_EQ(TestGame_GlobalReal("req"), id.real);
    RValue_Free(&id);
}
