// SPDX-License-Identifier: MIT
// A whole game through haproxy with TLS on the loopback, as docs/ONLINE.md
// deploys it: a test certificate authority made here, a server certificate
// it signs, haproxy ending TLS in front of a node, the node's page fetched
// over https://, and two players on wss:// at the same address.

#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "game_support.h"
#include "haproxy.h"

namespace quill::online::testing {
namespace {

TEST(Tls, AGameThroughHaproxy) {
    TempFolder folder;
    const auto log = folder.path() / "commands.log";
    const std::string dir = folder.path().string();
    // The test authority, and a certificate for localhost and 127.0.0.1 that it signs.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    ASSERT_TRUE(run("openssl req -x509" + ec + " -keyout " + dir + "/ca.key -out " + dir +
                        "/ca.pem -days 2 -subj '/CN=Quillmere test authority'",
                    log));
    ASSERT_TRUE(run("openssl req" + ec + " -keyout " + dir + "/server.key -out " + dir +
                        "/server.csr -subj '/CN=localhost'",
                    log));
    {
        std::ofstream extensions(folder.path() / "san.ext");
        extensions << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    }
    ASSERT_TRUE(run("openssl x509 -req -in " + dir + "/server.csr -CA " + dir + "/ca.pem -CAkey " +
                        dir + "/ca.key -CAcreateserial -days 2 -extfile " + dir + "/san.ext -out " +
                        dir + "/server.crt",
                    log));
    {
        std::ofstream pem(folder.path() / "server.pem");
        pem << textOf(folder.path() / "server.crt") << textOf(folder.path() / "server.key");
    }

    std::filesystem::create_directories(folder.path() / "web");
    std::ofstream(folder.path() / "web" / "index.html")
        << "<!DOCTYPE html><title>Quillmere</title>";
    ServerNode first(folder.path(), {"--trust-proxy", "--web=" + dir + "/web"});
    const unsigned port = freePort();
    const auto config =
        writeHaproxyConfig(folder.path(), port, " ssl crt " + dir + "/server.pem", first.port());
    Haproxy haproxy(config, folder.path() / "haproxy.log");
    for (int tries = 0; tries < 250 && !accepts(port); ++tries) {
        ASSERT_TRUE(haproxy.running()) << "haproxy stopped with status " << haproxy.exitStatus()
                                       << ": " << textOf(folder.path() / "haproxy.log");
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(accepts(port));

    // A client that does not know the test authority refuses the certificate.
    OnlineClient stranger;
    std::string why;
    EXPECT_FALSE(stranger.connect("wss://localhost:" + std::to_string(port), kPatience, &why));
    EXPECT_NE(why.find("TLS"), std::string::npos) << why;

    // The page, over TLS through the same proxy, as a browser would ask for it.
    {
        std::ofstream(folder.path() / "request")
            << "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    }
    // In parentheses, so that the answer, not the log, takes its standard output.
    ASSERT_TRUE(run("(openssl s_client -quiet -ign_eof -verify_return_error -CAfile " + dir +
                        "/ca.pem -servername localhost -connect 127.0.0.1:" + std::to_string(port) +
                        " <" + dir + "/request >" + dir + "/page)",
                    log))
        << textOf(log);
    const std::string page = textOf(folder.path() / "page");
    EXPECT_EQ(page.substr(0, 15), "HTTP/1.1 200 OK") << page;
    std::string head = page.substr(0, page.find("\r\n\r\n"));
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(head.find("\r\nx-quillmere-server: 1\r\n"), std::string::npos) << page;
    EXPECT_NE(page.find("<title>Quillmere</title>"), std::string::npos) << page;

    const std::string address = "wss://localhost:" + std::to_string(port);
    Player white, black;
    white.client.trustCertificates(dir + "/ca.pem");
    black.client.trustCertificates(dir + "/ca.pem");
    seatByCode(white, address, black, address);
    quill::testing::RulesModel model;
    play(white, black, kWhiteWins, model);
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
    }
}

}  // namespace
}  // namespace quill::online::testing
