// The demo visit end to end: the real client (Qelmain, its tools and stored
// forms) in a fresh application folder signs on to the project's host
// playing host/demo/visit.host, through its own sign-on sequence (the
// session's sign-on at start, QEL_SIGNON); the visitor tool in its TOOL
// folder then reads, replies to, deletes and forwards mail, opens the
// page and the newsgroup and signs off through the client's bus; the host's
// record shows what the client sent.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../connection/host_peer.h"
#include "../support/app_folder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class DemoVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = appfolder::Make("qel_visit", QEL_APP_DIR, {"TOOL", "FORMS"});
    ASSERT_FALSE(root_.empty());
    app_ = root_ / "app";
    fs::copy_file(VISITOR_TOOL_PATH, app_ / "TOOL" / "Visitor.QEL");
    ASSERT_EQ(Run({MAKE_STORE_PATH, app_.string()}, {}), 0);
    record_ = (root_ / "host.jsonl").string();
    const std::string line = conntest::SpawnPeer(
        {std::string(QEL_SOURCE_DIR) + "/host/hostsim.py", "--script",
         std::string(QEL_SOURCE_DIR) + "/host/demo/visit.host", "--record", record_},
        &host_);
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << "the host did not start: " << line;
    port_ = std::stoi(line.substr(5));
  }
  void TearDown() override {
    conntest::StopPeer(host_);
    if (!HasFailure()) fs::remove_all(root_);
  }

  static int Run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env.empty() ? environ : envp.data()) != 0)
      return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Runs the client through the plan; its exit code.
  int Visit(const std::string& plan, const std::string& name) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string s = *e;
      if (s.rfind("QEL_", 0) == 0 || s.rfind("XDG_RUNTIME_DIR=", 0) == 0 || s.rfind("DISPLAY=", 0) == 0) continue;
      env.push_back(s);
    }
    // A safety net: the visitor closes the client when it is done.
    env.push_back("QEL_EXIT_AFTER_MS=300000");
    env.push_back("QEL_WINDIR=" + (root_ / "WINDOWS").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
    env.push_back("QEL_WIRE_HOST=127.0.0.1:" + std::to_string(port_));
    env.push_back("QEL_SIGNON=" + name);
    env.push_back("QEL_VISIT=" + plan);
    env.push_back("QEL_VISIT_LOG=" + (root_ / "visit.log").string());
    env.push_back("QEL_VISIT_DIR=" + root_.string());
    return Run({(app_ / "Qelmain").string()}, env);
  }

  std::string VisitLog() const {
    std::ifstream in(root_ / "visit.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // A python3 expression over the host's record (a list of dicts named
  // `events`).
  std::string Query(const std::string& expression) const {
    return conntest::Output("python3 -c \"import json,sys; events=[json.loads(l) for l in open(sys.argv[1]) if "
                            "l.strip()]; print(" + expression + ")\" '" + record_ + "'");
  }

  fs::path root_, app_;
  std::string record_;
  pid_t host_ = -1;
  int port_ = 0;
};

TEST_F(DemoVisit, SignsOnReadsSendsMailVisitsThePagesAndSignsOff) {
  ASSERT_EQ(Visit("visit", "Amy"), 0) << VisitLog();
  const std::string log = VisitLog();
  for (const char* step : {"signed-on", "main-screen", "mailbox", "read", "reply", "deleted", "forward", "forwarded",
                           "postcard", "page", "news", "signed-off"})
    EXPECT_NE(log.find(std::string("ok ") + step), std::string::npos) << step << "\n" << log;
  EXPECT_NE(log.find("done"), std::string::npos) << log;
  // The sign-on with the name of QEL_SIGNON, and the main screen after it.
  EXPECT_EQ(Query("[(e['name'], e['answer']) for e in events if e['event']=='signon']"), "[('Amy', 'accept')]");
  // The reply to the sender and the forward, with their subjects.
  EXPECT_EQ(Query("[(e['token'], e['to'], e['subject']) for e in events if e['event']=='sent']"),
            "[('mN', 'Ann Lee <ann.lee@example.com>', 'Re: Lunch on Friday?'), "
            "('m4', 'rosa.marin@example.com', 'Fwd: Minutes of the club meeting')]");
  // The forward names the mail it forwards.
  EXPECT_EQ(Query("[e['forward_of'] for e in events if e['event']=='sent']"), "[None, 1003]");
  // The reply's mail was marked read, then deleted.
  EXPECT_EQ(Query("[(e['id'], e['value']) for e in events if e['event']=='mark' and e['id']==1004]"),
            "[(1004, 3), (1004, 4)]");
  EXPECT_EQ(Query("[e['word'] for e in events if e['event']=='keyword']"), "['page', 'news']");
  EXPECT_EQ(Query("[e for e in events if e['event']=='error']"), "[]");
  EXPECT_EQ(Query("[e['by'] for e in events if e['event']=='closed']"), "['client']");
  EXPECT_TRUE(fs::exists(root_ / "page.png"));
}

TEST_F(DemoVisit, ARefusedSignOnShowsTheHostsTextAndGoesOffline) {
  ASSERT_EQ(Visit("refused", "Wrong"), 0) << VisitLog();
  const std::string log = VisitLog();
  EXPECT_NE(log.find("ok refused"), std::string::npos) << log;
  EXPECT_NE(log.find("Incorrect screen name or password. Please check them and sign on again."), std::string::npos)
      << log;
  EXPECT_EQ(Query("[(e['name'], e['answer']) for e in events if e['event']=='signon']"), "[('Wrong', 'refuse')]");
  // Nothing but the answer went out.
  EXPECT_EQ(Query("[e['token'] for e in events if e['event']=='out']"), "['Qa']");
}

}  // namespace
