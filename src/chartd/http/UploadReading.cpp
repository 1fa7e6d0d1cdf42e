#include "chartd/http/UploadReading.h"

#include "chartd/api/BadRequest.h"
#include "chartd/api/FormDecoding.h"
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

std::string seconds(std::chrono::milliseconds time)
{
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(time);
    if (whole == time)
        return std::to_string(whole.count()) + " s";
    return std::to_string(time.count()) + " ms";
}

}  // namespace

ReadResult readerUnavailable(const std::string& reason)
{
    return textResult(MHD_HTTP_SERVICE_UNAVAILABLE, reason, ReadOutcome::Busy);
}

ReadResult readUpload(std::string_view body, std::string_view boundary, std::string_view query,
                      const ReadSettings& settings, std::chrono::steady_clock::time_point bodyEnded,
                      const PictureReader& reader) noexcept
{
    std::optional<std::size_t> uploadBytes;
    try {
        const auto deadline = bodyEnded + settings.deadline;
        if (std::chrono::steady_clock::now() >= deadline)
            return readerUnavailable("no reader was free within " + seconds(settings.deadline) + ", try again later");
        // As goQR.me documents it: the query's outputformat counts over the form's.
        std::optional<std::string> queryFormat;
        for (const FormField& field : decodeForm(query)) {
            if (field.name == "outputformat" && !queryFormat)
                queryFormat = field.value;
        }
        const UploadForm form = parseUploadForm(body, boundary);
        if (form.hasFileUrl)
            throw UploadRefused(kFileUrlRefused);
        if (!form.file)
            throw UploadRefused("no file part: upload the picture in the form field file");
        uploadBytes = form.file->size();
        const std::string_view outputFormat =
            queryFormat ? std::string_view(*queryFormat) : form.outputFormat.value_or(std::string_view{});
        const ReadAnswerFormat format = readAnswerFormatOf(outputFormat);

        ReadWorker::Outcome read = reader(*form.file, deadline);
        switch (read.ended) {
        case ReadWorker::Ended::Replied:
            break;
        case ReadWorker::Ended::Late: {
            ReadResult late = readerUnavailable("the picture could not be read within " + seconds(settings.deadline) +
                                                ": its reader was stopped; try again later, or with a smaller picture");
            late.uploadBytes = uploadBytes;
            return late;
        }
        case ReadWorker::Ended::Interrupted:
            return readerUnavailable("chartd is stopping, try again later");
        case ReadWorker::Ended::NoWorker:
            return readerUnavailable("no reader could be started, try again later");
        case ReadWorker::Ended::Failed:
            return textResult(MHD_HTTP_INTERNAL_SERVER_ERROR, "the picture could not be read: its reader failed",
                              ReadOutcome::Refused);
        }
        if (read.reply.kind == ReadReplyKind::Refused) {
            throw UploadRefused(read.reply.texts.empty() || read.reply.texts.front().empty() ? "the picture could not be read"
                                                                                           : read.reply.texts.front());
        }
        ReadResult result;
        result.status = MHD_HTTP_OK;
        result.body = readAnswer(read.reply.texts, format);
        result.contentType = readAnswerContentType(format);
        result.uploadBytes = uploadBytes;
        result.codesFound = read.reply.texts.size();
        result.outcome = read.reply.texts.empty() ? ReadOutcome::None : ReadOutcome::Found;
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
