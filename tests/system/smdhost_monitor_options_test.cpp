// Options of the site monitor that need no service: --ini-dir runs the
// plug-in on a threshold folder wherever smdhost is started (same events
// as from the folder itself, a private working folder removed afterwards),
// and --mqtt URLs that cannot work are usage errors before anything runs.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/system/smdhost_support.hpp"

namespace {

using smdtest::Result;
using smdtest::TempDir;

const std::string kSamples = std::string(SMD_SOURCE_DIR) + "/samples";

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// `path` (absolute) written relative to the folder `from` (absolute).
std::string relative(const std::string& path, const std::string& from) {
    std::string up;
    for (long k = std::count(from.begin(), from.end(), '/'); k > 0; --k) up += "../";
    return up + path.substr(1);
}

class SmdhostMonitorOptions : public ::testing::Test {
protected:
    void SetUp() override {
        if (!smdtest::executable(smdtest::smdhost_path()))
            GTEST_SKIP() << "no smdhost at " << smdtest::smdhost_path();
    }
    TempDir dir;
};

TEST_F(SmdhostMonitorOptions, IniDirGivesTheEventsOfTheThresholdFolder) {
    // Mode 1 reads ini/7.ini: from samples/alarms itself, the reference.
    const Result here = smdtest::smdhost(
        {"replay", "--format", "json", "mains_failure.scenario", "--config", "mode1.json"},
        kSamples + "/alarms");
    ASSERT_EQ(here.status, 0) << here.err;
    ASSERT_NE(here.out.find("\"ev\":\"threshold\""), std::string::npos);

    // From another folder, every path relative to it, the private folder in
    // a TMPDIR of the test's own.
    const std::string tmp = dir.file("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    setenv("TMPDIR", tmp.c_str(), 1);
    const Result there = smdtest::smdhost({"replay", "--format", "json", "alarms/mains_failure.scenario",
                                           "--config", "alarms/mode1.json", "--ini-dir", "alarms/ini",
                                           "--history", relative(dir.file("h.db"), kSamples)},
                                          kSamples);
    unsetenv("TMPDIR");
    EXPECT_EQ(there.status, 0) << there.err;
    EXPECT_EQ(there.out, here.out);
    EXPECT_TRUE(entries(tmp).empty()) << "left in TMPDIR: " << entries(tmp)[0];
    EXPECT_FALSE(smdtest::read_file(dir.file("h.db")).empty());

    // A folder that is not there is named absolute.
    const Result missing = smdtest::smdhost({"replay", "x.scn", "--ini-dir", "no-such"}, dir.path());
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("--ini-dir " + dir.file("no-such") + ": not a folder"), std::string::npos)
        << missing.err;
}

TEST_F(SmdhostMonitorOptions, MqttUrlsThatCannotWorkAreUsageErrors) {
    smdtest::write_file(dir.file("empty.scn"), "");
    const struct {
        const char* url;
        const char* said;
    } cases[] = {
        {"http://127.0.0.1", "mqtt://"},
        {"mqtt://", "host"},
        {"mqtt://127.0.0.1:0", "port"},
        {"mqtt://127.0.0.1:65536", "port"},
        {"mqtts://127.0.0.1", "TLS"},
        {"mqtt://user:secret@127.0.0.1", "password"},
        {"mqtt://127.0.0.1/site/+/x", "wildcard"},
        {"mqtt://127.0.0.1/$SYS", "$"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"replay", "listen"}) {
            std::vector<std::string> args = {command, "--mqtt", c.url};
            if (std::string(command) == "replay") args.push_back(dir.file("empty.scn"));
            else args.insert(args.end(), {"--serial", dir.file("no-tty")});
            const Result r = smdtest::smdhost(args);
            EXPECT_EQ(r.status, 2) << command << " " << c.url << ": " << r.err;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.url << ": " << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

}  // namespace
