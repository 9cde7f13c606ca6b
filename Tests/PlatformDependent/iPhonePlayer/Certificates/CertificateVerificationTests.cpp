/*
 * Runs an https download against a TLS server in the same process and checks that the client
 * refuses a certificate no authority vouches for. The server accepts on its own thread while the
 * test thread pumps the client's connections, and atomic counters carry the result between them.
 * Counting connections apart from finished handshakes shows that the client did reach the server
 * and then broke off.
 */
#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// A TLS server on 127.0.0.1 with a freshly made self-signed certificate for
// "127.0.0.1": valid in every respect except that no one vouches for it.
class SelfSignedTlsServer
{
public:
    SelfSignedTlsServer()
    {
        m_Key = EVP_EC_gen("P-256");
        m_Cert = X509_new();
        // X.509 versions are encoded from zero, so 2 means version 3, the one that allows the
        // extension added below.
        X509_set_version(m_Cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(m_Cert), 1);
        // Starting a minute in the past keeps the certificate valid from the first connection on.
        X509_gmtime_adj(X509_getm_notBefore(m_Cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(m_Cert), 3600);
        X509_set_pubkey(m_Cert, m_Key);
        X509_NAME* name = X509_get_subject_name(m_Cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name, which together with signing by its own key makes
        // the certificate self-signed.
        X509_set_issuer_name(m_Cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, m_Cert, m_Cert, nullptr, nullptr, 0);
        // The address is given as an alternative name too, so that a name mismatch cannot be the
        // cause of the refusal.
        if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1"))
        {
            X509_add_ext(m_Cert, san, -1);
            X509_EXTENSION_free(san);
        }
        // The signature covers all fields and extensions, so signing comes after the last change.
        X509_sign(m_Cert, m_Key, EVP_sha256());
        m_Ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_Ctx, m_Cert);
        SSL_CTX_use_PrivateKey(m_Ctx, m_Key);

        m_Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        // The port stays 0, so the system picks a free one and getsockname reads it back. If any
        // step fails, m_Port remains 0 and no thread starts.
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(m_Listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            getsockname(m_Listen, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && listen(m_Listen, 4) == 0)
        {
            m_Port = ntohs(addr.sin_port);
            m_Thread = std::thread([this] { Run(); });
        }
    }

    ~SelfSignedTlsServer()
    {
        m_Stop.store(true);
        // The thread uses the socket and the context, so it must have ended before either is
        // released.
        if (m_Thread.joinable())
            m_Thread.join();
        close(m_Listen);
        SSL_CTX_free(m_Ctx);
        X509_free(m_Cert);
        EVP_PKEY_free(m_Key);
    }

    int Port() const { return m_Port; }
    int Connections() const { return m_Connections.load(); }
    int Handshakes() const { return m_Handshakes.load(); }

private:
    void Run()
    {
        while (!m_Stop.load())
        {
            pollfd p{m_Listen, POLLIN, 0};
            // The timeout lets the loop look at m_Stop again about every 50 ms when nobody
            // connects.
            if (poll(&p, 1, 50) <= 0)
                continue;
            int fd = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            m_Connections++;
            // A client that connects and then stays silent would otherwise block this thread, and
            // the destructor's join with it.
            timeval timeout{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
            SSL* ssl = SSL_new(m_Ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1)
            {
                m_Handshakes++;
                const char reply[] =
                    "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";
                // The terminating zero is left out; the body's six bytes match Content-Length.
                SSL_write(ssl, reply, int(sizeof(reply) - 1));
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            close(fd);
        }
    }

    EVP_PKEY* m_Key = nullptr;
    X509* m_Cert = nullptr;
    SSL_CTX* m_Ctx = nullptr;
    int m_Listen = -1;
    int m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Connections{0};
    std::atomic<int> m_Handshakes{0};
    std::thread m_Thread;
};

TEST(CertificateVerification, UntrustedServerIsRefused)
{
    SelfSignedTlsServer server;
    ASSERT_NE(server.Port(), 0);
    std::string url = "https://user:pw@127.0.0.1:" + std::to_string(server.Port()) + "/";
    WWW* www = WWWInitForScript(url.c_str(), nullptr, 0, {});
    for (int i = 0; i < 400 && !www->IsDone(); ++i)
        PumpWWWConnections(25);
    ASSERT_TRUE(www->IsDone());
    ASSERT_NE(www->GetError(), nullptr);
    EXPECT_NE(std::string(www->GetError()).find("certificate"), std::string::npos) << www->GetError();
    EXPECT_EQ(www->GetSize(), 0u);
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(server.Handshakes(), 0) << "the client must not finish the handshake with an untrusted server";
    WWWDestroyForScript(www, false);
}
} // namespace
