#pragma once

#include "core/platform/guarded_http_client.h"

#include <optional>

// How one operation of the user's lists reads the status of its reply. Unlike the common rule
// (403 always refused), each of these operations names its own refusal status, or none: a 403
// on an operation without one is a plain server failure and opens no login dialog.
struct ReplyStatus {
    int success = 200;
    // The status meaning "session not accepted": DeniedException.
    std::optional<int> refusal;
    // Raise Account's dialogTrigger before throwing DeniedException.
    bool raiseDialog = false;

    // Returns on the success status; otherwise throws DeniedException or ServerException.
    void check(const HttpReply &reply) const;
};
