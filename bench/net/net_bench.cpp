// The internet client against libcurl, in the same binary.
//
//   SessionCreateDestroy/tk   one CTKInternetSession made and destroyed
//   ParseURL/tk, /curl        splitting the same URLs into scheme, host,
//                             port and path: tkParseURL on UTF-16 text
//                             against curl_url_set + curl_url_get on UTF-8
//                             (one CURLU handle reused, as we reuse our
//                             output strings)
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>
#include <vector>

#include "common/ratio_main.h"
#include "tavikfcu/TKNet.h"

namespace {

const char* const kUrls[] = {
    "http://example.org/",
    "https://www.example.com:8443/path/to/resource.html?query=1&b=two#frag",
    "http://user:secret@host.example.net/a/b/c/d/e/f/index.php?x=%41%42",
    "https://[2001:db8::1]:443/api/v1/items/12345",
    "http://cdn.example.org/assets/images/very/long/path/name/with/many/segments/picture.png",
    "ftp://ftp.example.org/pub/linux/kernel/v6.x/linux-6.1.tar.xz",
};

std::vector<std::u16string> WideUrls() {
    std::vector<std::u16string> out;
    for (const char* u : kUrls) out.emplace_back(u, u + std::char_traits<char>::length(u));
    return out;
}

void BM_SessionCreateDestroy(benchmark::State& state) {
    for (auto _ : state) {
        CTKInternetSession session;
        benchmark::DoNotOptimize(static_cast<void*>(session));
    }
}
BENCHMARK(BM_SessionCreateDestroy)->Name("SessionCreateDestroy/tk");

void BM_ParseTk(benchmark::State& state) {
    std::vector<std::u16string> urls = WideUrls();
    std::uint32_t service = 0;
    unsigned short port = 0;
    CTKString server, object;
    for (auto _ : state) {
        for (const std::u16string& u : urls) {
            int ok = tkParseURL(reinterpret_cast<const TKWCHAR*>(u.c_str()), service, server,
                                object, port);
            benchmark::DoNotOptimize(ok);
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(urls.size()));
}
BENCHMARK(BM_ParseTk)->Name("ParseURL/tk");

void BM_ParseCurl(benchmark::State& state) {
    CURLU* h = curl_url();
    for (auto _ : state) {
        for (const char* u : kUrls) {
            curl_url_set(h, CURLUPART_URL, u, 0);
            char *scheme = nullptr, *host = nullptr, *port = nullptr, *path = nullptr;
            curl_url_get(h, CURLUPART_SCHEME, &scheme, 0);
            curl_url_get(h, CURLUPART_HOST, &host, 0);
            curl_url_get(h, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
            curl_url_get(h, CURLUPART_PATH, &path, 0);
            benchmark::DoNotOptimize(path);
            curl_free(scheme);
            curl_free(host);
            curl_free(port);
            curl_free(path);
        }
    }
    curl_url_cleanup(h);
    state.SetItemsProcessed(state.iterations() * std::int64_t(sizeof kUrls / sizeof *kUrls));
}
BENCHMARK(BM_ParseCurl)->Name("ParseURL/curl");

}  // namespace

TK_BENCHMARK_RATIO_MAIN()
