// The pixel size of an image file, read from its header: PNG, GIF and JPEG.
#pragma once

#include <optional>
#include <string>

#include "platform/artwork.h"

namespace quorvel::media::platform::standin {

// None when the file cannot be read or is none of the three formats.
std::optional<Size> read_image_size(const std::string& path);

}  // namespace quorvel::media::platform::standin
