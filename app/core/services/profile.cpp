/*
 * Copies a profile's four text fields into one process-wide object. put() emits nothing, so
 * screens learn of new values only when raiseDialogTrigger() follows it and changes the counter.
 */
#include "core/services/profile.h"

#include "feature/domain/entities/profile_entity.h"

Profile &Profile::instance() {
    static Profile profile;
    return profile;
}

void Profile::resetForTests() {
    Profile &p = instance();
    p.m_firstName.clear();
    p.m_lastName.clear();
    p.m_email.clear();
    p.m_phone.clear();
    p.m_dialogTrigger = 0;
}

void Profile::put(const ProfileEntity &profile) {
    m_firstName = profile.firstName;
    m_lastName = profile.lastName;
    m_email = profile.email;
    m_phone = profile.phone;
}

void Profile::raiseDialogTrigger() {
    ++m_dialogTrigger;
    Q_EMIT dialogTriggerChanged(m_dialogTrigger);
}
