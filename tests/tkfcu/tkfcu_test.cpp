// The tkfcu tool run as a user runs it: a child process with real pipes,
// checked for its stdout, stderr and exit status.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavikfcu/TavikFCU.h"
#if defined(TK_HAVE_NET)
#include "net/net_test_support.h"
#endif

#if !defined(TKFCU_EXE)
#error "the build passes the path of the tkfcu binary"
#endif

namespace {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
    long maxRssKiB = 0;
};

// In a forked child: replaces it with tkfcu run with args.
[[noreturn]] void ExecTool(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(TKFCU_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TKFCU_EXE, argv.data());
    _exit(127);
}

// Waits for the child; its exit status (128 + signal when killed) and peak memory.
void Reap(pid_t pid, Result& r) {
    int wstatus = 0;
    rusage usage{};
    wait4(pid, &wstatus, 0, &usage);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.maxRssKiB = usage.ru_maxrss;
}

// Runs tkfcu with args, feeding input on stdin while collecting both outputs
// (a poll loop, so neither side can block the other on a full pipe).
Result RunTool(const std::vector<std::string>& args, const std::string& input = "") {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        ExecTool(args);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    Result r;
    std::size_t written = 0;
    int toChild = in[1];
    if (input.empty()) {
        close(toChild);
        toChild = -1;
    }
    std::string* sinks[] = {&r.out, &r.err};
    int from[] = {out[0], err[0]};
    while (from[0] >= 0 || from[1] >= 0) {
        pollfd fds[3] = {{from[0], POLLIN, 0}, {from[1], POLLIN, 0}, {toChild, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR) std::abort();  // negative fds are skipped
        char buffer[65536];
        for (int k = 0; k < 2; ++k) {
            if (from[k] < 0 || fds[k].revents == 0) continue;
            ssize_t got = read(from[k], buffer, sizeof buffer);
            if (got > 0) sinks[k]->append(buffer, static_cast<std::size_t>(got));
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                close(from[k]);
                from[k] = -1;
            }
        }
        if (toChild >= 0 && fds[2].revents != 0) {
            ssize_t put = write(toChild, input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            if (written == input.size() || (put < 0 && errno == EPIPE)) {
                close(toChild);
                toChild = -1;
            }
        }
    }
    if (toChild >= 0) close(toChild);
    Reap(pid, r);
    return r;
}

// A scratch folder with files the cases name by their bare names.
class Files {
  public:
    Files() {
        char tmpl[] = "/tmp/tkfcu_test_XXXXXX";
        m_dir = mkdtemp(tmpl);
    }
    ~Files() { std::system(("rm -rf " + m_dir).c_str()); }
    std::string Put(const std::string& name, const std::string& bytes) {
        std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  private:
    std::string m_dir;
};

// "{F}" in an argument stands for the scratch folder.
std::vector<std::string> Expand(std::vector<std::string> args, const Files& files) {
    for (std::string& a : args) {
        std::size_t at = a.find("{F}");
        if (at != std::string::npos) a.replace(at, 3, files.Path(""));
    }
    return args;
}

void PutInputs(Files& files) {
    files.Put("doc.json",
              "{\"name\":\"Tavik\",\"owner\":{\"city\":\"西安\",\"size\":[3,4.5]},\"ok\":true,"
              "\"n\":0.1}");
    files.Put("bad.json", "{\"a\": 1, \"b\": [1, 2}");
    files.Put("cities.csv",
              "name, city ,note\r\n\"Li, Wei\",西安,\"say \"\"hi\"\"\"\r\n  x , y,\r\n"
              "tab,\"a\tb\",back\\slash\r\n");
    files.Put("abc.txt", "abc");
    // "中文" in code page 936 (GBK), no byte-order mark.
    files.Put("gbk.json", "{\"name\": \"\xD6\xD0\xCE\xC4\"}");
}

// ---- answers known from outside the library --------------------------------------------

struct Known {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
};

TEST(Tkfcu, CommandsGiveKnownAnswers) {
    Files files;
    PutInputs(files);
    const Known cases[] = {
        // The reference point: EPSG 4527 is CGCS2000 3-degree GK, CM 117E.
        {"geo_forward", {"geo", "fwd", "4527", "118.5", "31"}, "", "643264.1353 3431940.3239\n"},
        {"geo_inverse",
         {"geo", "inv", "4527", "643264.1353", "3431940.3239"},
         "",
         "118.500000000 31.000000000\n"},
        // A negative coordinate is a value, not an option; on the central meridian
        // of UTM zone 1 the easting is the false easting.
        {"geo_negative_value", {"geo", "fwd", "32601", "-177", "0"}, "", "500000.0000 0.0000\n"},
        {"geo_stream_keeps_lines",
         {"geo", "fwd", "4527"},
         "118.5 31\n\n  118.5\t31 \r\n117 0",
         "643264.1353 3431940.3239\n\n643264.1353 3431940.3239\n500000.0000 0.0000\n"},
        {"b64_foobar", {"b64"}, "foobar", "Zm9vYmFy\n"},
        {"b64_empty", {"b64"}, "", ""},
        {"b64_decode_across_line_breaks", {"b64", "-d"}, "Zm9v\r\nYmE=\n", "fooba"},
        {"b64_decode_stops_at_padding", {"b64", "--decode"}, "Zm8=garbage!", "fo"},
        // The library's Base32 alphabet ends in 654321 and has no padding.
        {"b32_foobar", {"b32"}, "foobar", "mzxw2ytboi\n"},
        {"b32_decode", {"b32", "-d"}, "mzxw2ytboi\n", "foobar"},
        {"md5_empty", {"md5"}, "", "d41d8cd98f00b204e9800998ecf8427e  -\n"},
        {"md5_file_and_stdin",
         {"md5", "{F}abc.txt", "-"},
         "abc",
         "900150983cd24fb0d6963f7d28e17f72  " + files.Path("abc.txt") +
             "\n900150983cd24fb0d6963f7d28e17f72  -\n"},
        {"crc64_check_value", {"crc64"}, "123456789", "e9c6d914c4b8d9ca  -\n"},
        // RFC 4231 test case 2.
        {"hmac_sha256",
         {"hmac-sha256", "--key", "Jefe"},
         "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843  -\n"},
        {"json_compact_stdin",
         {"json", "fmt", "--compact"},
         "{\"a\":[1,2,],\"b\":{}}",
         "{\"a\":[1,2],\"b\":{}}\n"},
        {"json_formatted_crlf_tabs",
         {"json", "fmt", "-"},
         "{\"a\":{\"b\":1}}",
         "{\r\n\t\"a\":{\r\n\t\t\"b\":1\r\n\t}\r\n}\r\n"},
        {"json_get_string_raw", {"json", "get", "{F}doc.json", "owner\\city"}, "", "西安\n"},
        {"json_get_array_compact", {"json", "get", "{F}doc.json", "owner\\size"}, "", "[3,4.5]\n"},
        {"json_get_number_as_written", {"json", "get", "{F}doc.json", "n"}, "", "0.1\n"},
        {"json_get_code_page",
         {"json", "get", "--codepage", "936", "{F}gbk.json", "name"},
         "",
         "中文\n"},
        {"json_get_stdin", {"json", "get", "-", "x"}, "{\"x\":{\"y\":\"z\"}}", "{\"y\":\"z\"}\n"},
        // Blanks the reader trims must be quoted to survive; quotes are doubled.
        {"csv_rows",
         {"csv", "{F}cities.csv"},
         "",
         "name,city,note\n\"Li, Wei\",西安,\"say \"\"hi\"\"\"\nx,y,\ntab,a\tb,back\\slash\n"},
        {"csv_tsv_escapes",
         {"csv", "--tsv", "{F}cities.csv"},
         "",
         "name\tcity\tnote\nLi, Wei\t西安\tsay \"hi\"\nx\ty\t\ntab\ta\\tb\tback\\\\slash\n"},
        {"version", {"--version"}, "", std::string("tkfcu ") + TKFCU_VERSION + "\n"},
    };
    for (const Known& c : cases) {
        Result r = RunTool(Expand(c.args, files), c.input);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

TEST(Tkfcu, HelpListsEveryCommandAndDescribesEach) {
    Result all = RunTool({"help"});
    ASSERT_EQ(all.status, 0);
    const char* commands[] = {"json fmt", "json get", "geo fwd", "geo inv", "geo wkt",
                              "b64",      "b32",      "md5",     "crc64",   "hmac-sha256",
                              "csv",      "url",      "get"};
    for (const char* name : commands) {
        EXPECT_NE(all.out.find(std::string("  ") + name + " "), std::string::npos) << name;
        std::istringstream words(name);
        std::vector<std::string> args(std::istream_iterator<std::string>(words), {});
        args.push_back("--help");
        Result one = RunTool(args);
        EXPECT_EQ(one.status, 0) << name;
        EXPECT_EQ(one.out.rfind(std::string("usage: tkfcu ") + name, 0), 0u) << name << one.out;
    }
}

// ---- failures and usage errors ---------------------------------------------------------

struct Refused {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string errHas;  // text stderr must contain
    std::string out{};   // what stdout holds: nothing, or the lines before a bad one
};

TEST(Tkfcu, FailuresNameTheCulpritAndUsageErrorsPrintOneLine) {
    Files files;
    PutInputs(files);
    const Refused cases[] = {
        {"no_command", {}, "", 2, "usage: tkfcu COMMAND"},
        {"unknown_command", {"frob"}, "", 2, "unknown command \"frob\""},
        {"unknown_subcommand", {"json", "frob"}, "", 2, "unknown command \"json frob\""},
        {"missing_subcommand", {"geo"}, "", 2, "missing subcommand"},
        {"missing_argument", {"json", "get", "{F}doc.json"}, "", 2, "usage: tkfcu json get"},
        {"extra_argument", {"geo", "wkt", "4527", "1"}, "", 2, "unexpected argument 1"},
        {"half_a_pair", {"geo", "inv", "4527", "1"}, "", 2, "missing second coordinate"},
        {"unknown_option", {"b64", "--wrap"}, "", 2, "unknown option --wrap"},
        {"option_without_value", {"hmac-sha256", "--key"}, "", 2, "--key needs a value"},
        {"hmac_without_key", {"hmac-sha256"}, "", 2, "missing --key"},
        {"malformed_json", {"json", "fmt", "{F}bad.json"}, "", 1, "bad.json: 无效的json，"},
        {"missing_file", {"json", "fmt", "{F}none.json"}, "", 1, "none.json, error: 0x2"},
        {"malformed_stdin_json", {"json", "fmt"}, "{\"a\" 1}", 1, "-: 无效的json，"},
        {"missing_key",
         {"json", "get", "{F}doc.json", "owner\\town"},
         "",
         1,
         "no value at key path owner\\town"},
        {"unknown_code_page",
         {"json", "fmt", "--codepage", "77777", "{F}doc.json"},
         "",
         1,
         "code page 77777"},
        {"unknown_epsg", {"geo", "fwd", "1234", "1", "2"}, "", 1, "EPSG 1234 is not"},
        {"not_a_number", {"geo", "fwd", "4527", "118.5", "31N"}, "", 1, "\"31N\" is not a number"},
        {"not_finite", {"geo", "inv", "4527", "inf", "1"}, "", 1, "\"inf\" is not a number"},
        {"bad_stream_line",
         {"geo", "fwd", "4527"},
         "118 31\n118 x\n",
         1,
         "line 2: \"x\" is not a number",
         "595506.5563 3431403.6101\n"},
        {"no_finite_result",
         {"geo", "fwd", "4527", "1e300", "1e300"},
         "",
         1,
         "no finite result for \"1e300 1e300\""},
        {"three_values", {"geo", "fwd", "4527"}, "1 2 3\n", 1, "line 1: more than two values"},
        {"long_stream_line",
         {"geo", "fwd", "4527"},
         std::string(5000, ' ') + "1 2\n",
         1,
         "line 1: longer than 4096 bytes"},
        {"bad_base64", {"b64", "-d"}, "Zm9v YmFy", 1, "not valid Base64"},
        {"bad_base32", {"b32", "-d"}, "mzxw0", 1, "not valid Base32"},
        {"missing_csv", {"csv", "{F}none.csv"}, "", 1, "none.csv 失败，错误码: 2"},
        {"missing_digest_input", {"crc64", "{F}none.bin"}, "", 1, "none.bin: No such file"},
        {"directory_as_input", {"md5", "{F}"}, "", 1, "Is a directory"},
#if !defined(TK_HAVE_NET)
        {"url_without_client", {"url", "http://127.0.0.1/"}, "", 1, "url is not available"},
        {"get_without_client", {"get", "http://127.0.0.1/"}, "", 1, "get is not available"},
#endif
    };
    for (const Refused& c : cases) {
        Result r = RunTool(Expand(c.args, files), c.input);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.rfind("tkfcu: ", 0), 0u) << c.name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
}

TEST(Tkfcu, OneUnreadableFileDoesNotStopTheOthers) {
    Files files;
    std::string abc = files.Put("abc.txt", "abc");
    Result r = RunTool({"md5", files.Path("none"), abc});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "900150983cd24fb0d6963f7d28e17f72  " + abc + "\n");
    EXPECT_NE(r.err.find("none: No such file"), std::string::npos) << r.err;
}

// ---- streaming -------------------------------------------------------------------------

std::string RandomBytes(std::size_t n) {
    std::mt19937_64 gen(20);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

std::string LibraryCrc(const std::string& s) {
    char* hex = TKCRC64::tkGetCRC64StrA(reinterpret_cast<const unsigned char*>(s.data()),
                                        static_cast<unsigned int>(s.size()));
    std::string result = hex;
    tkFreeMem(hex);
    return result;
}

// Several MiB plus an odd tail cross every chunk boundary of the streaming
// commands; each must agree with the library's one-shot call on the whole.
TEST(Tkfcu, StreamedDigestsAndCodecsMatchOneShotCalls) {
    Files files;
    const std::string data = RandomBytes((3 << 20) + 12345);
    const std::string path = files.Put("data.bin", data);
    const std::string crc = LibraryCrc(data);
    EXPECT_EQ(RunTool({"crc64"}, data).out, crc + "  -\n");
    EXPECT_EQ(RunTool({"crc64", path}).out, crc + "  " + path + "\n");

    char md5[33];
    TKMD5::tkGetMD5StrLowerA(data.data(), static_cast<unsigned int>(data.size()), md5);
    EXPECT_EQ(RunTool({"md5"}, data).out, std::string(md5) + "  -\n");
    EXPECT_EQ(RunTool({"md5", path}).out, std::string(md5) + "  " + path + "\n");

    char* b64 = TKBase64::tkEncodeBase64A(reinterpret_cast<const unsigned char*>(data.data()),
                                          static_cast<unsigned int>(data.size()));
    Result encoded = RunTool({"b64"}, data);
    EXPECT_TRUE(encoded.out == std::string(b64) + "\n") << "b64 differs from the one-shot text";
    tkFreeMem(b64);
    EXPECT_TRUE(RunTool({"b64", "-d"}, encoded.out).out == data)
        << "b64 -d does not restore the data";
    EXPECT_TRUE(RunTool({"b32", "-d"}, RunTool({"b32"}, data).out).out == data)
        << "b32 -d does not restore the data";
}

// Writes n coordinate pairs to path, one a line.
void WritePairs(const std::string& path, int n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < n; ++i)
        std::fprintf(f, "%.6f %.6f\n", 117 + (i % 1000) * 0.001, 30 + (i % 997) * 0.001);
    std::fclose(f);
}

// Runs tkfcu with stdin and stdout on files. The peak memory the child
// reports then is its own: a child forked while this process holds the data
// in memory would count those shared pages as well.
Result RunOnFiles(const std::vector<std::string>& args, const std::string& in,
                  const std::string& out) {
    pid_t pid = fork();
    if (pid == 0) {
        int fdIn = open(in.c_str(), O_RDONLY);
        int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fdIn < 0 || fdOut < 0) _exit(126);
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        ExecTool(args);
    }
    Result r;
    Reap(pid, r);
    std::ifstream output(out, std::ios::binary);
    std::string line;
    std::getline(output, r.out);  // the first line
    std::size_t lines = 1;
    while (std::getline(output, line)) ++lines;
    r.err = std::to_string(lines);
    return r;
}

TEST(Tkfcu, StreamsAMillionPairsInBoundedMemory) {
    Files files;
    WritePairs(files.Path("small.txt"), 1000);
    WritePairs(files.Path("big.txt"), 1000000);
    const std::vector<std::string> args = {"geo", "fwd", "4527"};
    Result small = RunOnFiles(args, files.Path("small.txt"), files.Path("small.out"));
    Result big = RunOnFiles(args, files.Path("big.txt"), files.Path("big.out"));
    ASSERT_EQ(small.status, 0);
    ASSERT_EQ(big.status, 0);
    EXPECT_EQ(big.err, "1000000") << "output lines";
    EXPECT_EQ(big.out, small.out) << "first line";
    // 20 MB in, 25 MB out: holding either would show; a fixed buffer does not.
    // The bound leaves room for a sanitizer runtime's own bookkeeping, which
    // grows by a megabyte or so over a million calls under ThreadSanitizer.
    EXPECT_LT(big.maxRssKiB - small.maxRssKiB, 4096)
        << "peak memory " << small.maxRssKiB << " KiB for 10^3 pairs, " << big.maxRssKiB
        << " KiB for 10^6";
}

// ---- the internet client -----------------------------------------------------------------

#if defined(TK_HAVE_NET)

// Answers "/hello" with a body and anything else with 404, closing each
// connection after one answer.
void HelloScript(int fd, const std::atomic<bool>&) {
    const std::string body = "hello, tkfcu\n";
    nettest::ScriptedServer::Send(
        fd, nettest::ScriptedServer::ReadHead(fd).rfind("GET /hello ", 0) == 0
                ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body
                : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

std::string Url(const nettest::ScriptedServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
}

TEST(Tkfcu, UrlPrintsTheParts) {
    Result r = RunTool({"url", "http://ann:secret@127.0.0.1:8080/a/b?x=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"service: 3\n", "host: 127.0.0.1\n", "port: 8080\n", "path: /a/b",
                             "user: ann\n", "password: secret\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in " << r.out;
}

TEST(Tkfcu, GetFetchesFromALoopbackServer) {
    nettest::ScriptedServer server(HelloScript);
    Files files;
    Result toStdout = RunTool({"get", Url(server, "/hello")});
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, "hello, tkfcu\n");
    EXPECT_EQ(toStdout.err, "") << "no progress line when stderr is not a terminal";

    Result toFile = RunTool({"get", Url(server, "/hello"), "-o", files.Path("body")});
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    std::ifstream body(files.Path("body"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(body), {}), "hello, tkfcu\n");

    Result missing = RunTool({"get", Url(server, "/missing"), "-o", files.Path("missing")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("HTTP 404"), std::string::npos) << missing.err;
    EXPECT_NE(access(files.Path("missing").c_str(), F_OK), 0) << "a failed download leaves no file";
}

TEST(Tkfcu, GetReportsAClosedPort) {
    Result r = RunTool({"get", "http://127.0.0.1:" + std::to_string(nettest::FreePort()) + "/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("12029"), std::string::npos) << r.err;
}

#endif  // TK_HAVE_NET

}  // namespace
