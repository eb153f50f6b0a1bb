/*
 * Turns a reply's status into a plain return or one of two exceptions, so callers can go on to the
 * body knowing that the status was the expected one.
 */
#include "feature/data/datasourses/reply_status.h"

#include "core/error/exception.h"
#include "core/services/account.h"

void ReplyStatus::check(const HttpReply &reply) const {
    if (reply.status == success)
        return;
    if (refusal && reply.status == *refusal) {
        // The dialog is raised first because the throw leaves the function.
        if (raiseDialog)
            Account::instance().raiseDialogTrigger();
        throw DeniedException();
    }
    throw ServerException();
}
