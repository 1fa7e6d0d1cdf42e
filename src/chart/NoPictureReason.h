#pragma once

#include <string>
#include <string_view>

struct DownloadedResponse;

// One line that tells why a chart request brought no picture at all (not a byte of an answer),
// naming the chart service by its base address, for example "No picture: the chart service at
// http://127.0.0.1:8650 refused the connection". Time limits are given in seconds as the
// download ran with them ("did not answer within 60 s"). Empty when there is nothing to say:
// the download was cancelled. Throws std::bad_alloc only.
std::string NoPictureReason(std::string_view base, const DownloadedResponse& response);
