// loopback_servers.h: small python3 servers on 127.0.0.1 (port 0, so runs never collide)
// for the HTTP and WebSocket tests, and a throw-away certificate made by the openssl
// command. A server prints its port on its first line and is killed when the test ends.
// Every request the servers answer is bounded; none reaches beyond this machine.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed to both spawn calls below, so a child inherits whatever KeepRequestsLocal has already
// changed in this process.
extern char** environ;

// GET, POST and any other method; each path plays one kind of server.
constexpr char kHttpServerScript[] = R"PY(
import sys, time, ssl, socket, struct, http.server

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def finish(self):
        try:
            super().finish()
        except OSError:
            pass
    def reset_after(self, head, data):
        # Sends the head and the first bytes, then resets the connection (RST, no FIN).
        self.wfile.write(head + data)
        self.wfile.flush()
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True
    def request_body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n > 0 else b""
    def reply(self, code, data, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def unsized(self, chunks, pause):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        for chunk in chunks:
            self.wfile.write(chunk)
            self.wfile.flush()
            time.sleep(pause)
        self.close_connection = True
    def any(self):
        path = self.path
        if path.startswith("/echo"):
            head = "%s %s\n%s\n" % (self.command, path, str(self.headers).replace("\n\n", "\n"))
            self.reply(200, head.encode("latin1") + self.request_body())
        elif path == "/headers":
            self.reply(200, b"ok", [("A", "1"), ("A", "2"), ("B", "x")])
        elif path == "/missing":
            self.reply(404, b"not here")
        elif path == "/empty":
            self.reply(200, b"")
        elif path == "/five":
            self.reply(200, b"hello")
        elif path == "/cut":
            self.reset_after(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", b"hello")
        elif path == "/cutchunk":
            self.reset_after(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", b"3e8\r\nhello")
        elif path.startswith("/big"):
            n = int(path.split("=")[1])
            self.unsized([b"x" * min(32768, n - i) for i in range(0, n, 32768)], 0)
        elif path == "/slow":
            self.unsized([b"s" * 1000] * 5, 0.15)
        elif path == "/wait":
            time.sleep(0.8)
            self.reply(200, b"done")
        elif path == "/redirect":
            self.reply(302, b"", [("Location", "/echo/redirected")])
        elif path == "/setcookie":
            self.reply(200, b"set", [("Set-Cookie", "flavour=oat; Path=/")])
        else:
            self.reply(400, b"unknown path")
    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = any

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 2:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// A WebSocket server by hand, for what the engine's own server never does: refusals,
// garbage, closing, pinging and hostile frames.
constexpr char kWebSocketServerScript[] = R"PY(
import sys, socket, ssl, threading, base64, hashlib, struct, time

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

def exact(c, n):
    data = b""
    while len(data) < n:
        chunk = c.recv(n - len(data))
        if not chunk:
            raise EOFError()
        data += chunk
    return data

def read_head(c):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = c.recv(4096)
        if not chunk:
            raise EOFError()
        data += chunk
    return data.decode("latin1")

def frame(op, payload, fin=True):
    n = len(payload)
    first = (0x80 if fin else 0) | op
    if n < 126:
        head = bytes([first, n])
    elif n < 65536:
        head = bytes([first, 126]) + struct.pack(">H", n)
    else:
        head = bytes([first, 127]) + struct.pack(">Q", n)
    return head + payload

def read_frame(c):
    b0, b1 = exact(c, 2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack(">H", exact(c, 2))[0]
    elif n == 127:
        n = struct.unpack(">Q", exact(c, 8))[0]
    key = exact(c, 4) if b1 & 0x80 else b"\0\0\0\0"
    data = bytes(b ^ key[i % 4] for i, b in enumerate(exact(c, n)))
    return b0 & 0x0F, bool(b1 & 0x80), data

def serve(c):
    head = read_head(c)
    path = head.split(" ")[1]
    key = [l.split(":", 1)[1].strip() for l in head.split("\r\n") if l.lower().startswith("sec-websocket-key:")][0]
    accept = base64.b64encode(hashlib.sha1(key.encode() + GUID).digest()).decode()
    upgrade = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode()
    if path == "/refuse":
        body = b"first line\r\n" + b"L" * 1500 + b"\r\nsecond line\r\n"
        c.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    elif path == "/huge":
        c.sendall(b"HTTP/1.1 500 Oops\r\n\r\n")
        line = b"y" * 99 + b"\n"
        for _ in range(40000):
            c.sendall(line)
    elif path == "/garbage":
        c.sendall(b"SSH-2.0-nonsense\r\n\r\n")
    elif path == "/badaccept":
        c.sendall(upgrade.replace(accept.encode(), b"AAAAAAAAAAAAAAAAAAAAAAAAAAA="))
    elif path == "/close":
        c.sendall(upgrade + frame(1, b"bye") + frame(8, struct.pack(">H", 1000)))
        op, masked, data = read_frame(c)
        time.sleep(0.2)
    elif path == "/echo":
        c.sendall(upgrade)
        while True:
            op, masked, data = read_frame(c)
            if op == 8 or not masked:
                break
            c.sendall(frame(op, data))
    elif path == "/ping":
        c.sendall(upgrade + frame(9, b"ab"))
        op, masked, data = read_frame(c)
        c.sendall(frame(1, b"pong ok" if op == 10 and masked and data == b"ab" else b"bad pong"))
        read_frame(c)
    elif path == "/fragments":
        c.sendall(upgrade + frame(2, b"a", False) + frame(0, b"b", False) + frame(0, b"c"))
        piece = frame(0, b"z" * 65000, False)
        c.sendall(frame(2, b"z", False))
        for _ in range(1100):
            c.sendall(piece)
        time.sleep(1)
    elif path == "/silent":
        time.sleep(5)
    elif path == "/length":
        c.sendall(upgrade + bytes([0x82, 127]) + struct.pack(">Q", 1 << 63))
        time.sleep(1)

def run(c):
    try:
        serve(c)
    except Exception:
        pass
    finally:
        c.close()

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
context = None
if len(sys.argv) > 2:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
print(listener.getsockname()[1], flush=True)
while True:
    c, _ = listener.accept()
    if context is not None:
        try:
            c.settimeout(5)
            c = context.wrap_socket(c, server_side=True)
            c.settimeout(None)
        except Exception:
            c.close()
            continue
    threading.Thread(target=run, args=(c,), daemon=True).start()
)PY";

// Runs a program with an argument vector (no shell); its exit status, or -1.
inline int RunProgram(const std::vector<std::string>& args)
{
    // These pointers borrow the strings in args, which must stay alive and unmodified until the
    // spawn call returns. The cast is needed because the spawn interface takes non-const char
    // pointers.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The argument vector has no length of its own; the null pointer marks its end.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The program is looked up on PATH. When the spawn fails there is no child, so returning here
    // also avoids waiting on a pid that was never set.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // Blocks until the child has ended, so files it writes are complete when this function
    // returns, and no zombie is left behind.
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1, the same as one that
    // could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A self-signed certificate for 127.0.0.1 and localhost: {certificate, key}.
inline std::pair<std::string, std::string> MakeCertificate(const std::string& folder)
{
    // The names are fixed, so a second call with the same folder replaces the first pair.
    const std::string cert = folder + "/cert.pem";
    const std::string key = folder + "/key.pem";
    const int status = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                   "-out", cert, "-days", "1", "-subj", "/CN=localhost", "-addext",
                                   "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failure
    // the paths are still returned, though the files may not exist.
    EXPECT_EQ(status, 0) << "openssl could not make a certificate";
    return {cert, key};
}

// Owns one python3 child process for the lifetime of the object. The constructor blocks until the
// child has printed its port or closed its output, so a nonzero Port() means the listening socket
// already exists and clients may connect at once. The destructor kills and reaps the child.
class CPythonServer
{
  public:
    // Writes the script into the folder and starts it; Port() is 0 when it did not start.
    CPythonServer(const std::string& folder, const char* name, const char* script,
                  const std::vector<std::string>& args = {})
    {
        const std::string path = folder + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before python opens the file.
        std::ofstream(path) << script;
        int pipeFds[2];
        // Leaves m_pid and m_port at 0, so the destructor has nothing to kill.
        if (pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, which is how its first
        // printed line reaches this process.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        // Extra arguments follow the script path and appear in the script as sys.argv[1] onwards.
        // Passing a certificate and a key makes len(sys.argv) 3, which is over 2, so the script
        // switches to TLS; with no extras the length is 1 and it serves plain text.
        std::vector<std::string> all = {"python3", path};
        all.insert(all.end(), args.begin(), args.end());
        // Points into the strings of the vector above, so that vector must not change from here
        // until the spawn.
        std::vector<char*> argv;
        for (const std::string& a : all)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The pid is not specified after a failed spawn, so it is reset to 0, the value the
        // destructor takes to mean no child.
        if (posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to drop its own write end. Otherwise a child that dies without printing
        // would never produce end of file, and the read below would block forever.
        close(pipeFds[1]);
        // The stream takes over the descriptor, so the fclose below closes the read end too.
        FILE* out = fdopen(pipeFds[0], "r");
        char line[32] = "";
        // Waits for the port line. Both scripts bind and listen before they print, so a connection
        // made right afterwards is queued even if the accept loop has not begun. At end of file
        // the port stays 0.
        if (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) m_port = std::atoi(line);
        // Nothing more is expected on the pipe, as each script prints to standard output just
        // once.
        if (out != nullptr) std::fclose(out);
    }
    ~CPythonServer()
    {
        // This guard matters beyond skipping work: kill with pid 0 signals the caller's whole
        // process group, which would include the test itself.
        if (m_pid <= 0) return;
        // Both scripts loop forever and have no shutdown command, so the child is ended by force.
        // Open connections are cut off with it.
        kill(m_pid, SIGKILL);
        // Collects the killed child so that it does not remain a zombie for the rest of the test
        // run.
        waitpid(m_pid, nullptr, 0);
    }
    // A copy would hold the same pid, and its destructor would signal a process that had already
    // been reaped.
    CPythonServer(const CPythonServer&) = delete;
    CPythonServer& operator=(const CPythonServer&) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string& scheme, const std::string& path) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

  private:
    // Stays 0 when there is no child to kill.
    pid_t m_pid = 0;
    // Stays 0 until a port line has been read.
    int m_port = 0;
};

// Requests must stay on this machine whatever proxy the environment names.
inline void KeepRequestsLocal()
{
    // Both spellings are cleared because programs differ in which one they read. The change covers
    // the whole process and is not undone here, so it must come before the requests it is meant to
    // affect.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    // The asterisk exempts all hosts from proxying in libraries that honour it, such as libcurl.
    // The final 1 overwrites a value that is already set.
    setenv("no_proxy", "*", 1);
}
