// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class PasswordStore;

// The password of a relay without a window. Taken, in this order, from the credential that
// systemd provides ($CREDENTIALS_DIRECTORY/password, from LoadCredential= or
// LoadCredentialEncrypted=), from `store` when a session provides one, or else
// none: the authentication then goes out with an empty password, and when it is in use one
// line says so. Never from the settings file.
QString loadServicePassword(const PasswordStore& store, bool authenticationInUse);
