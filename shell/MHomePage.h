#pragma once

// MHomePage, the home page opener: drives a browser object to an address.

#include <string>

/// Opens `address` in a new browser window through the browser's automation
/// object, waiting at most two seconds for it to settle. Never reports an error;
/// the application object's automation timeout is as before afterwards.
void OpenHomePage(const std::u16string& address);
