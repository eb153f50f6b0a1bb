// Keeps every layer target non-empty while a layer has no sources of its own yet.
