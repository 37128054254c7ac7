#include "boot_language.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace pelmo {
namespace {

using namespace std::string_literals;

constexpr std::string_view kProductFolder = "Pelmo-brisko-local";

std::string reg_output(std::string_view key, std::string_view data) {
  return "\nHKEY_CURRENT_USER\\" + std::string(key) + "\n    Installer Language    REG_SZ    " +
         std::string(data) + "\n\n";
}

TEST(BootLanguage, ParsesTheLastTokenOfTheOutput) {
  const struct {
    std::string output;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {reg_output("Software\\pelmo\\Pelmo-brisko-local", "1065"), 1065},
      {"1033", 1033},
      {"+1065", 1065},
      {"01025\r\n", 1025},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"++1065", std::nullopt},
      {"1065x", std::nullopt},
      {"0x429", std::nullopt},
      {"ERROR: The system was unable to find the specified registry key or value.", std::nullopt},
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"1065 junk", std::nullopt},
      {"junk 1065", 1065},
      // Lossy decoding: only real white space, encoded correctly, separates tokens.
      {"REG_SZ\u00a01065\u3000", 1065},
      {"\xff 1065", 1065},
      {"1065\xff", std::nullopt},
      {"\xa0"
       "1065",
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_installer_language(c.output), c.expected) << c.output;
  }
}

TEST(BootLanguage, KnowsPersianEnglishAndArabicByThePrimaryLanguage) {
  const struct {
    std::uint32_t id;
    std::optional<std::string_view> language;
  } cases[] = {
      {1065, "fa"},
      {1033, "en"},
      {1025, "ar"},
      {1031, std::nullopt},
      {0x29, "fa"},
      {0x0C09, "en"},            // English (Australia)
      {0x3801, "ar"},            // Arabic (U.A.E.)
      {0x0029 | 0x10000, "fa"},  // only the low 10 bits count
      {0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boot_language_for(c.id), c.language) << c.id;
  }
}

TEST(BootLanguage, CandidatesArePublisherThenSecondIdentifierSegment) {
  using Candidates = std::vector<std::string>;
  const struct {
    std::optional<std::string_view> publisher;
    std::string_view identifier;
    Candidates expected;
  } cases[] = {
      {std::nullopt, "com.pelmo.brisko-local", {"pelmo"}},
      {"Acme", "com.pelmo.brisko-local", {"Acme", "pelmo"}},
      {std::nullopt, "com.pelmo", {"pelmo"}},
      {std::nullopt, "pelmo", {}},
      {"Acme", "pelmo", {"Acme"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installer_language_candidates(c.publisher, c.identifier), c.expected) << c.identifier;
  }
}

// A stand-in "reg" on PATH: it logs each call's arguments and prints the canned output of the key
// it is asked for; any other key gets the real tool's error on the error stream only.
class StandInRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pelmo-reg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    log_ = dir_ / "calls";
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    setenv("PATH", dir_.c_str(), 1);
  }

  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }

  void install(const std::map<std::string, std::string>& outputs) {
    std::ofstream script(dir_ / "reg");
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s|' \"$a\"; done >> '" << log_.string() << "'\n"
           << "echo >> '" << log_.string() << "'\n"
           << "case \"$2\" in\n";
    for (const auto& [key, output] : outputs) {
      script << "  '" << key << "') printf '%s' '" << output << "' ;;\n";
    }
    script << "  *) echo 'ERROR: The system was unable to find the specified registry key or "
              "value.' >&2; exit 1 ;;\n"
           << "esac\n";
    script.close();
    chmod((dir_ / "reg").c_str(), 0755);
  }

  std::string calls() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
  std::filesystem::path log_;
  std::string saved_path_;
};

constexpr std::string_view kAcmeKey = R"(HKCU\Software\Acme\Pelmo-brisko-local)";
constexpr std::string_view kPelmoKey = R"(HKCU\Software\pelmo\Pelmo-brisko-local)";

std::string call(std::string_view key) {
  return "query|" + std::string(key) + "|/v|Installer Language|\n";
}

TEST_F(StandInRegistry, TriesCandidatesUntilOneRecordsANumber) {
  const struct {
    const char* name;
    std::optional<std::string_view> publisher;
    std::map<std::string, std::string> outputs;
    std::optional<std::string> expected;
    std::string expected_calls;
  } cases[] = {
      {"second candidate decides",
       "Acme",
       {{std::string(kPelmoKey), reg_output(kPelmoKey.substr(5), "1065")}},
       "fa",
       call(kAcmeKey) + call(kPelmoKey)},
      {"junk from the first",
       "Acme",
       {{std::string(kAcmeKey), "junk"}, {std::string(kPelmoKey), "1025"}},
       "ar",
       call(kAcmeKey) + call(kPelmoKey)},
      {"an unknown language ends the search",
       "Acme",
       {{std::string(kAcmeKey), "1031"}, {std::string(kPelmoKey), "1065"}},
       std::nullopt,
       call(kAcmeKey)},
      {"first candidate decides",
       "Acme",
       {{std::string(kAcmeKey), "1033"}, {std::string(kPelmoKey), "1065"}},
       "en",
       call(kAcmeKey)},
      {"no value anywhere", std::nullopt, {}, std::nullopt, call(kPelmoKey)},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(log_);
    install(c.outputs);
    EXPECT_EQ(boot_language(c.publisher, "com.pelmo.brisko-local", kProductFolder), c.expected)
        << c.name;
    EXPECT_EQ(calls(), c.expected_calls) << c.name;
  }
}

TEST_F(StandInRegistry, MissingToolGivesNoLanguage) {
  EXPECT_EQ(run_registry_query(installer_language_query("pelmo", kProductFolder)), std::nullopt);
  EXPECT_EQ(boot_language("Acme", "com.pelmo.brisko-local", kProductFolder), std::nullopt);
}

TEST_F(StandInRegistry, IdentifierWithoutADotRunsNothing) {
  install({});
  EXPECT_EQ(boot_language(std::nullopt, "pelmo", kProductFolder), std::nullopt);
  EXPECT_EQ(calls(), "");
}

}  // namespace
}  // namespace pelmo
