#pragma once

#include "chartd/http/Server.h"
#include "HttpClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace chartd::test {

// A test suite that shares one in-process chartd with default options on a free loopback port,
// started before the suite's first test and stopped after its last.
class SharedServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ServerOptions options;
        options.port = 0;
        server() = std::make_unique<Server>(options);
        server()->start();
    }
    static void TearDownTestSuite() { server().reset(); }

    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    static std::string url(const std::string& pathAndQuery) { return localUrl(server()->port()) + pathAndQuery; }

private:
    static std::unique_ptr<Server>& server()
    {
        static std::unique_ptr<Server> instance;
        return instance;
    }
};

}  // namespace chartd::test
