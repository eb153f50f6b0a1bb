#pragma once

// What the serve command sets up the service with: folders, test mode, session lifetime,
// timers, the HTTP limits and the abuse limits.

#include "http_server.h"

#include <QString>

struct ServiceOptions {
    QString mediaDir;
    bool testMode = false;
    // One line per request on standard output: method, path, status.
    bool logRequests = false;
    QString engineDir;
    QString engineKeyPath;
    qint64 sessionTtlSeconds = 30ll * 24 * 3600;
    // A session older than this may no longer change the account's e-mail: a stolen session
    // alone must not be enough to take the account over. 0: any session may.
    qint64 freshLoginSeconds = 600;
    int keepAliveMs = 15000;
    int pollMs = 1000;
    HttpLimits http;
    // Abuse limits; 0 switches one off. Counts are per client address unless named.
    struct Limits {
        int loginPerMinute = 20;
        // Wrong passwords for one account in an hour; past them, the addresses that gave
        // them are refused for that account and every other address still gets in.
        int loginFailuresPerAccount = 10;
        int passwordChangePerHour = 10;     // password changes asked for
        int passwordFailuresPerAccount = 5; // wrong current passwords, counted as for logins
        int signupPerHour = 10;
        int recoveryPerHour = 30;         // code requests and wrong codes
        int recoveryCodesPerAccount = 10; // wrong codes per account in 24 hours, as for logins
        int pinPerNumber = 5;             // wrong pins per account and number per hour
        int pinPerAccount = 10;           // wrong pins per account in 24 hours
        int pinSendsPerAccount = 5;       // pins sent per account in an hour
        int pinSendsPerNumber = 5;        // pins sent to one number, from any account, an hour
        int pinSendsPerAddress = 10;      // pins asked for per client address in an hour
        int errorReportsPerMinute = 10;
        qint64 errorReportBytes = 64ll << 20; // all stored reports together
        int streamsPerUser = 8;               // event streams and websockets
        int hashQueue = 64;                   // password checks waiting for a worker
    } limits;
};
