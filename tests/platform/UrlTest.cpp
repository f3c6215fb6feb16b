#include "platform/Url.h"
#include "platform/LastError.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlTest, SplitsTheTransportsUrls) {
    UrlParts parts;
    ASSERT_TRUE(
        CrackUrl("https://user:pa%20ss@tsa.example.net:8443/cgi-bin/razitko.cgi?a=1#f", parts));
    EXPECT_EQ(parts.scheme, "https");
    EXPECT_EQ(parts.host, "tsa.example.net");
    EXPECT_EQ(parts.user, "user");
    EXPECT_EQ(parts.password, "pa%20ss"); // nothing is decoded
    EXPECT_EQ(parts.port, 8443);
    EXPECT_EQ(parts.path, "/cgi-bin/razitko.cgi");
    EXPECT_EQ(parts.ObjectPath(), "/cgi-bin/razitko.cgi?a=1#f");

    ASSERT_TRUE(CrackUrl("http://tsa.example", parts));
    EXPECT_EQ(parts.port, 0);
    EXPECT_EQ(parts.path, "/");
    EXPECT_EQ(parts.user, "");

    ASSERT_TRUE(CrackUrl("res://app/certif.htm", parts));
    EXPECT_EQ(parts.scheme, "res");
    EXPECT_EQ(parts.ObjectPath(), "/certif.htm");

    ASSERT_TRUE(CrackUrl("http://h/a/../b.htm", parts));
    EXPECT_EQ(parts.path, "/a/../b.htm"); // taken as written
}

TEST(UrlTest, RefusesWhatIsNotAUrl) {
    UrlParts parts;
    parts.host = "kept";
    SetLastError(0);
    EXPECT_FALSE(CrackUrl("certif.htm", parts));
    EXPECT_NE(GetLastError(), 0U);
    EXPECT_FALSE(CrackUrl("http://host:99999/", parts));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
    EXPECT_FALSE(CrackUrl("", parts));
    EXPECT_EQ(parts.host, "kept");
}

} // namespace
