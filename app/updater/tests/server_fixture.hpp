#pragma once
// The test release server on 127.0.0.1, with a certificate authority made for this run.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/updater/tests/temp_dir.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"

class ReleaseServer {
  public:
    // Makes the authority and the server's certificate (for 127.0.0.1 and localhost), and
    // starts the server on `root`.
    explicit ReleaseServer(const std::filesystem::path& root) : root_(root) {
        auto d = dir_.path();
        auto run = [&](const std::string& cmd) {
            if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0)
                std::abort();
        };
        std::ofstream(d / "ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n";
        run("cd '" + d.string() +
            "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
            "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Kestrin test authority' && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out "
            "server.csr "
            "-subj '/CN=127.0.0.1' && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days "
            "2 "
            "-extfile ext");
        set_faults("{}");

        int out[2];
        if (::pipe(out) != 0)
            std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::string server = KESTRIN_RELEASE_SERVER;
            auto cert = (d / "server.pem").string(), key = (d / "server.key").string();
            auto faults = (d / "faults.json").string(), log = (d / "log.jsonl").string();
            ::execl(server.c_str(), server.c_str(), root_.c_str(), cert.c_str(), key.c_str(), faults.c_str(),
                    log.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        auto ports = kestrin_core::json::parse(line);
        if (!ports)
            std::abort();
        port_ = static_cast<int>(*ports->find("port")->as_i64());
        proxy_port_ = static_cast<int>(*ports->find("proxy_port")->as_i64());
    }
    ~ReleaseServer() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(port_) + path;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string proxy() const { return "http://127.0.0.1:" + std::to_string(proxy_port_); }
    std::string ca_file() const { return (dir_.path() / "ca.pem").string(); }
    void set_faults(const std::string& json) { std::ofstream(dir_.path() / "faults.json") << json; }
    void clear_log() { std::ofstream(dir_.path() / "log.jsonl", std::ios::trunc); }

    // Each request logged so far: method, path, range, if_none_match, user_agent, host.
    std::vector<kestrin_core::json::Value> requests() const {
        std::vector<kestrin_core::json::Value> out;
        std::ifstream in(dir_.path() / "log.jsonl");
        for (std::string line; std::getline(in, line);)
            out.push_back(*kestrin_core::json::parse(line));
        return out;
    }
    // The ranges asked for `path`, in order.
    std::vector<std::string> ranges(const std::string& path) const {
        std::vector<std::string> out;
        for (const auto& r : requests())
            if (*r.find("path")->as_string() == path)
                out.push_back(*r.find("range")->as_string());
        return out;
    }

  private:
    TempDir dir_;
    std::filesystem::path root_;
    pid_t pid_ = -1;
    int port_ = 0;
    int proxy_port_ = 0;
};
