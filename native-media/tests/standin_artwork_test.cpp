/*
 * Tests the standin artwork loading. URLWithString turns text into a URL or nothing, and
 * initWithContentsOfURL reads an image from a file URL and reports its pixel size; load chains the
 * two and gives nullptr for any failure. Fixture files of several formats and sizes check the
 * sizes, the accepted forms of file URL and the inputs that give nil.
 */
#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "platform/artwork.h"

namespace quorvel::media {
namespace {

using testing::ImageFile;

std::shared_ptr<const platform::Image> load(const std::string& url) {
    auto parsed = platform::URLWithString(url);
    return parsed ? platform::initWithContentsOfURL(*parsed) : nullptr;
}

TEST(StandInArtworkTest, FileUrlsOfImagesLoadWithTheirSize) {
    struct Case {
        ImageFile file;
        double width;
        double height;
    };
    Case cases[] = {{ImageFile::png(640, 480), 640, 480},
                    {ImageFile::gif(300, 2), 300, 2},
                    {ImageFile::jpeg(1200, 900), 1200, 900}};
    for (const Case& c : cases) {
        auto image = load(c.file.url());
        ASSERT_TRUE(image) << c.file.path();
        EXPECT_EQ(image->size().width, c.width);
        EXPECT_EQ(image->size().height, c.height);
    }
    ImageFile png = ImageFile::png(5, 7);
    // Both the localhost-host form and the form without slashes reach the same file.
    EXPECT_TRUE(load("file://localhost" + png.path()));
    EXPECT_TRUE(load("file:" + png.path()));
}

TEST(StandInArtworkTest, AnythingElseGivesNil) {
    ImageFile text = ImageFile::raw({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'});
    ImageFile empty_png = ImageFile::png(0, 10);
    ImageFile short_file = ImageFile::raw({0x89, 'P'});
    // Readable text, a zero-width PNG, a two-byte file, a remote URL, a missing file, a relative
    // path and a directory all give nil.
    for (std::string url :
         {text.url(), empty_png.url(), short_file.url(), std::string("https://host/cover.png"),
          std::string("file:///no/such/file.png"), std::string("file:relative.png"),
          std::string("file:///tmp")}) {
        EXPECT_FALSE(load(url)) << url;
    }
}

TEST(StandInArtworkTest, TextsThatAreNoUrlGiveNil) {
    for (const char* text : {"", "with space", "a<b", "100%", "%zz", "caf\xc3\xa9"}) {
        EXPECT_FALSE(platform::URLWithString(text)) << text;
    }
    // A valid percent escape and a query are accepted.
    EXPECT_TRUE(platform::URLWithString("https://host/a%20b.png?x=1"));
}

TEST(StandInArtworkTest, EscapedPathsAreDecoded) {
    ImageFile png = ImageFile::png(3, 4);
    std::string url = png.url();
    // Replacing one path character with its percent escape still loads, so the path is decoded
    // before the file is opened.
    url.replace(url.find("quorvel-media"), 1, "%71");  // 'q'
    EXPECT_TRUE(load(url));
}

}  // namespace
}  // namespace quorvel::media
