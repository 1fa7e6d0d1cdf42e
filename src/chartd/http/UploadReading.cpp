#include "chartd/http/UploadReading.h"

#include "chartd/api/BadRequest.h"
#include "chartd/api/FormDecoding.h"
#include "chartd/read/QrReading.h"
#include "chartd/read/ReadAnswer.h"
#include "chartd/read/UploadForm.h"
#include "chartd/read/UploadRefused.h"

#include <microhttpd.h>

#include <new>

namespace chartd {
namespace {

ReadResult textResult(unsigned status, std::string reason, ReadOutcome outcome)
{
    ReadResult result;
    result.status = status;
    result.body = std::move(reason);
    result.isText = true;
    result.outcome = outcome;
    return result;
}

}  // namespace

ReadResult readerUnavailable(const std::string& reason)
{
    return textResult(MHD_HTTP_SERVICE_UNAVAILABLE, reason, ReadOutcome::Busy);
}

ReadResult readUpload(std::string_view body, std::string_view boundary, std::string_view query,
                      const ReadSettings& settings, std::chrono::steady_clock::time_point bodyEnded) noexcept
{
    std::optional<std::size_t> uploadBytes;
    try {
        if (std::chrono::steady_clock::now() - bodyEnded > settings.deadline)
            return readerUnavailable("no reader was free in time, try again later");
        std::string_view outputFormat;
        std::string queryFormat;
        for (const FormField& field : decodeForm(query)) {
            if (field.name == "outputformat" && queryFormat.empty())
                queryFormat = field.value;
        }
        const UploadForm form = parseUploadForm(body, boundary);
        if (form.hasFileUrl)
            throw UploadRefused(kFileUrlRefused);
        if (!form.file)
            throw UploadRefused("no file part: upload the picture in the form field file");
        uploadBytes = form.file->size();
        outputFormat = form.outputFormat ? *form.outputFormat : std::string_view(queryFormat);
        const ReadAnswerFormat format = readAnswerFormatOf(outputFormat);
        const GrayPicture picture = decodePicture(*form.file, settings.maxPixels);
        if (std::chrono::steady_clock::now() - bodyEnded > settings.deadline)
            return readerUnavailable("the picture could not be read in time, try again later");
        const std::vector<std::string> texts = readQrTexts(picture);
        ReadResult result;
        result.status = MHD_HTTP_OK;
        result.body = readAnswer(texts, format);
        result.contentType = readAnswerContentType(format);
        result.uploadBytes = uploadBytes;
        result.codesFound = texts.size();
        result.outcome = texts.empty() ? ReadOutcome::None : ReadOutcome::Found;
        return result;
    } catch (const UploadRefused& refused) {
        ReadResult result = textResult(MHD_HTTP_BAD_REQUEST, refused.what(), ReadOutcome::Refused);
        result.uploadBytes = uploadBytes;
        return result;
    } catch (const BadRequest& refused) {
        return textResult(MHD_HTTP_BAD_REQUEST, refused.what(), ReadOutcome::Refused);
    } catch (const std::bad_alloc&) {
        return textResult(MHD_HTTP_SERVICE_UNAVAILABLE, "out of memory, try again later", ReadOutcome::Busy);
    } catch (...) {
        return textResult(MHD_HTTP_INTERNAL_SERVER_ERROR, "the picture could not be read", ReadOutcome::Refused);
    }
}

}  // namespace chartd
