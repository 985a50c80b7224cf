// http_fixture.h: HTTP tests against the python server of loopback_servers.h, started
// afresh for each test. Async passes are run by hand; each raised event is kept with its
// map and, when it names one, the response headers map as it was during the event.
#pragma once

#include "ds/ds_pool.h"
#include "loopback_servers.h"
#include "net/http_builtins.h"
#include "net/http_request.h"
#include "net_fixture.h"
#include "platform/mutex.h"

#include <map>
#include <memory>

struct SHttpEvent
{
    int32_t eventNumber = 0;
    std::map<std::string, std::string> texts;
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> headers;

    bool Final() const { return texts.count("result") != 0 || numbers.count("result") != 0; }
    size_t Keys() const { return texts.size() + numbers.size(); }
};

class HttpTest : public NetworkTest
{
  protected:
    static void SetUpTestSuite()
    {
        NetworkTest::SetUpTestSuite();
        int32_t id = -1;
        if (!Function_Find("http_get", &id)) Http_RegisterBuiltins();
        KeepRequestsLocal();
    }
    void SetUp() override
    {
        NetworkTest::SetUp();
        m_server = std::make_unique<CPythonServer>(Game(), "http_server.py", kHttpServerScript);
        ASSERT_GT(m_server->Port(), 0) << "python3 http server did not start";
    }
    void TearDown() override
    {
        m_server.reset();
        g_HttpInUse = false;
        NetworkTest::TearDown();
    }

    std::string Url(const std::string& path) const { return m_server->Url("http", path); }

    // The event sink of the async pass: keeps the event, then destroys its map.
    static void Record(int32_t event, int32_t map, void* user)
    {
        SHttpEvent seen;
        seen.eventNumber = event;
        auto read = [](int32_t handle, SHttpEvent& into, bool headers) {
            CDS_Map* m = DsMap_Get(handle);
            for (CDS_Map::SNode* n = m != nullptr ? m->FirstNode() : nullptr; n != nullptr;
                 n = m->NextNode(n)) {
                const std::string key = n->pair.key.str->Text();
                const bool text = RValue_Kind(n->pair.value) == VALUE_STRING;
                if (headers)
                    into.headers[key] = text ? n->pair.value.str->Text() : "";
                else if (text)
                    into.texts[key] = n->pair.value.str->Text();
                else
                    into.numbers[key] = n->pair.value.real;
            }
        };
        read(map, seen, false);
        if (seen.numbers.count("response_headers") != 0)
            read(int32_t(seen.numbers["response_headers"]), seen, true);
        if (map >= 0) DsMap_DestroyHandle(map);
        static_cast<HttpTest*>(user)->m_http.push_back(seen);
    }
    // The progress sink: what the progress event's map carries.
    static void Progress(HTTP_REQ_CONTEXT* context, void* user)
    {
        SHttpEvent seen;
        seen.eventNumber = kEventAsyncHttp;
        seen.numbers = {{"id", context->m_id},
                        {"status", 1},
                        {"contentLength", context->m_contentLength},
                        {"sizeDownloaded", context->m_dataSize}};
        seen.texts["url"] = context->m_pURL;
        static_cast<HttpTest*>(user)->m_http.push_back(seen);
    }
    // One async pass as the game step runs it.
    void Pass(AsyncEventSink sink)
    {
        HTTP_Tick();
        MutexLock http(HttpMutex_Get());
        DsMutexHold ds;
        HttpReq_ProcessPending(sink, this, Progress);
    }

    // Runs async passes until the final event of request `id` or about ten seconds.
    const SHttpEvent* Await(int id)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            Pass(Record);
            for (const SHttpEvent& e : m_http)
                if (e.Final() && int(e.numbers.at("id")) == id) return &e;
            if (std::chrono::steady_clock::now() > deadline) return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::unique_ptr<CPythonServer> m_server;
    std::vector<SHttpEvent> m_http;
};
