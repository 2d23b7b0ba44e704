// Product title by locale, the Persian test, the boot language and the
// shared sign-in switch.
#include "shared-signin/src/locale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "env_guard.h"
#include "src/locale.h"
#include "src/signin/enabled.h"

namespace {

using Opt = std::optional<std::string>;

struct LocaleEnv {
  Opt lc_all, lc_messages, lang, language;
};

void apply(EnvGuard& env, const LocaleEnv& e) {
  env.set("LC_ALL", e.lc_all);
  env.set("LC_MESSAGES", e.lc_messages);
  env.set("LANG", e.lang);
  env.set("LANGUAGE", e.language);
}

TEST(ProductTitle, ChosenByLocale) {
  struct Case {
    LocaleEnv env;
    bool persian;
  };
  const Case cases[] = {
      {{{}, {}, {}, "fa"}, false},         // no locale: LANGUAGE is not read
      {{"C.UTF-8", {}, {}, "fa"}, false},  // C decided before LANGUAGE
      {{"C", {}, {}, "fa"}, false},
      {{"POSIX", {}, {}, "fa"}, false},
      {{"  \t", {}, "fa_IR.UTF-8", {}}, true},  // blank LC_ALL skipped
      {{{}, {}, "en_US.UTF-8", "fa:en"}, true},
      {{{}, {}, "en_US.UTF-8", "en:fa"}, false},
      {{{}, {}, "fa_IR.UTF-8", " : :: "}, true},  // empty pieces: the locale decides
      {{{}, {}, "en_US.UTF-8", " :fa: "}, true},  // first non-empty piece
      {{{}, {}, "POSIX.UTF-8", "fa"}, true},      // not the C locale
      {{{}, {}, "c", "fa"}, true},
      {{{}, {}, "c", {}}, false},
      {{{}, "fa_IR", "en_US", {}}, true},         // LC_MESSAGES before LANG
      {{"\u2003fa_IR\u3000", {}, {}, {}}, true},  // Unicode white space trimmed
  };
  for (const auto& c : cases) {
    EnvGuard env;
    apply(env, c.env);
    std::string want(c.persian ? kavro::kTitlePersian : kavro::kTitleEnglish);
    EXPECT_EQ(kavro::product_title_for_locale(), want)
        << "LC_ALL=" << c.env.lc_all.value_or("<unset>")
        << " LANG=" << c.env.lang.value_or("<unset>")
        << " LANGUAGE=" << c.env.language.value_or("<unset>");
  }
}

TEST(ProductTitle, InvalidUtf8CountsAsUnset) {
  EnvGuard env;
  apply(env, {"\xff\xfe", {}, "fa_IR", {}});
  EXPECT_EQ(kavro::product_title_for_locale(), kavro::kTitlePersian);
}

TEST(PersianLocale, Tags) {
  for (const char* yes :
       {"FA_IR", "fa-IR", "pes_IR", "prs_AF", "per", "fas@latin", "fa", " fa.UTF-8 "}) {
    EXPECT_TRUE(shared_signin::is_persian_locale(yes)) << yes;
  }
  for (const char* no : {"far", "f", "persian", "", "  ", "en_US", "_fa", "fä", "FAS\xc3\x9f"}) {
    EXPECT_FALSE(shared_signin::is_persian_locale(no)) << no;
  }
}

TEST(BootLanguage, FirstTwoLetterCode) {
  struct Case {
    LocaleEnv env;
    std::string want;
  };
  const Case cases[] = {
      {{{}, "C", "de_DE.UTF-8", {}}, "de"},  // C gives one byte and is skipped
      {{{}, {}, "pt-BR", {}}, "pt"},
      {{{}, {}, "fil_PH", {}}, ""},         // three letters
      {{{}, {}, "  fa_IR", {}}, ""},        // not trimmed
      {{{}, {}, "FA_IR.UTF-8", {}}, "fa"},  // lower-cased
      {{"sr@latin", {}, "de", {}}, "sr"},
      {{{}, {}, {}, "fa"}, ""},          // LANGUAGE is not read
      {{"", "", "en.UTF-8", {}}, "en"},  // empty values give nothing
      {{{}, {}, "Ω", {}}, "ω"},          // full Unicode lower-casing: two bytes
  };
  for (const auto& c : cases) {
    EnvGuard env;
    apply(env, c.env);
    EXPECT_EQ(kavro::boot_language(), c.want) << "LANG=" << c.env.lang.value_or("<unset>");
  }
}

TEST(SharedSignin, Switch) {
  struct Case {
    Opt value;
    bool on;
  };
  const Case cases[] = {{{}, true},  {"0", false}, {" 0\t", false}, {"", true},
                        {"1", true}, {"00", true}, {"off", true},   {"\xff", true}};
  for (const auto& c : cases) {
    EnvGuard env;
    env.set("KAVRO_SHARED_SIGNIN", c.value);
    EXPECT_EQ(kavro::shared_signin_enabled(), c.on) << c.value.value_or("<unset>");
  }
}

}  // namespace
