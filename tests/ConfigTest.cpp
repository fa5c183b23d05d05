/*
 * Pins the built-in configuration constants and the exact text of the start banner, so a changed
 * default shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "Config.hpp"

using namespace kovra;

TEST(Config, Settings) {
    EXPECT_FALSE(config::confirm);
    EXPECT_FALSE(config::raw_mode);
    EXPECT_TRUE(config::expert);
    EXPECT_TRUE(config::debug);
    EXPECT_EQ(std::string(config::data_file_path), "Kovra/");
    EXPECT_EQ(std::string(config::system_thy), "SystemTheory");
    EXPECT_EQ(std::string(config::prompt_string), "? ");
}

TEST(Config, BannerFramesTheWelcomeLines) {
    std::string b = config::say_hello_msg;
    // Searching backwards from index 0 can match only there, which makes this a prefix test.
    EXPECT_EQ(b.rfind("KOVRA Version 4.0a\n", 0), 0u);
    EXPECT_EQ(b.substr(b.size() - std::string("Type :? for help\n\n").size()), "Type :? for help\n\n");
    EXPECT_EQ(b, "KOVRA Version 4.0a\n\nWelcome...\nType :? for help\n\n");
}
