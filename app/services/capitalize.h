#pragma once

#include <QString>

// Card titles arrive in whatever case the catalogue editors typed them ("ROCK", "rock", in Latin
// or Cyrillic letters); cards show them in one form: the first character upper-cased, the rest
// lower-cased. An empty text stays empty.
QString capitalize(const QString &text);
