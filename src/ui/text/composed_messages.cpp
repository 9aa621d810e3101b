// Joining of catalog pieces with the package's model text.
#include "ui/text/composed_messages.h"

#include "ui/text/message_catalog.h"

namespace tindle {

// The pieces go in a fixed order: head, model, tail, drive list. Each catalog tail already starts
// with the blank and the words that end the sentence after the model, so `model` must be passed
// without padding. `detectedDrives` is appended as given, with no separator added.
std::string noDriveMessage(Language language, std::string_view model, std::string_view detectedDrives) {
    std::string message(text(MessageId::NoDriveHead, language));
    message.append(model);
    message.append(text(MessageId::NoDriveTail, language));
    message.append(detectedDrives);
    return message;
}

std::string startupNotice(Language language, std::string_view model, bool withThirdLine) {
    std::string message(text(MessageId::NoticeHead, language));
    message.append(model);
    message.append(text(MessageId::NoticeBody, language));
    if (withThirdLine) {
        message.append(text(MessageId::NoticeLine3, language));
    }
    message.append(text(MessageId::NoticeTail, language));
    return message;
}

}  // namespace tindle
