// The TLS tests' certificate authority and server certificates, made once
// per process by tests/net/make_test_certs.sh with the openssl command in a
// temporary folder (keys never live in the repository) and removed at exit.
// Dir() is empty, and WhyNot() says why, when they could not be made.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/support/TempFolder.h"

class TTestCertificates {
public:
    static const TTestCertificates& Get()
    {
        static const TTestCertificates made;
        return made;
    }
    TTestCertificates(const TTestCertificates&) = delete;
    TTestCertificates& operator=(const TTestCertificates&) = delete;
    ~TTestCertificates()
    {
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }

    const std::string& Dir() const { return dir_; }
    const std::string& WhyNot() const { return whyNot_; }
    // The authority to trust; DIR/good.pem names 127.0.0.1, 127.0.0.2 and
    // localhost, other.pem another host, expired.pem is out of date and
    // stranger.pem has an issuer nobody trusts (each with its .key).
    std::string CA() const { return dir_ + "/ca.pem"; }

private:
    TTestCertificates()
    {
        if (access("/usr/bin/openssl", X_OK) != 0) {
            whyNot_ = "no /usr/bin/openssl";
            return;
        }
        const std::string dir = MakeTempFolder("vorn-certs").string();
        const std::string command = "bash " VORN_SOURCE_DIR "/tests/net/make_test_certs.sh '" + dir +
                                    "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            whyNot_ = "tests/net/make_test_certs.sh failed";
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
            return;
        }
        dir_ = dir;
    }

    std::string dir_;
    std::string whyNot_;
};
