#pragma once

// MHomePage, the home page opener: drives a browser object to an address.

#include <string>

/// Opens `address` in a new browser window through the browser's automation
/// object, waiting at most two seconds for it to settle. Every step is tried
/// whatever failed before; the application object's automation timeout is as
/// before afterwards. False when there was no browser object or it would not go
/// to the address: nothing was opened, and the caller says so.
bool OpenHomePage(const std::u16string& address);
