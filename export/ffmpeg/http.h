#pragma once
// How the application's web requests are made, and how their failures are worded for people.
// Every request trusts the system's certificate store, so a company proxy that inspects
// connections works once its root certificate is installed on the computer. The client itself
// is base/http; this is the configuration every caller starts from.
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/result.h"

namespace quillora_export::http {

using base::http::Agent;
using base::http::Config;
using base::http::Head;
using base::http::Headers;
using base::http::perform;
using base::http::Receiver;
using base::http::Request;
using base::http::Response;
using base::http::send;
using base::http::stopped_text;

// The shared configuration: no time-out, no user agent, no header of its own. Callers change
// their copy: no redirects for one request, error statuses as answers, time-outs.
Config config();

Agent agent();
Agent agent(Config config);

inline constexpr std::string_view untrusted_advice =
    "This computer doesn't trust the certificate the connection came with. On a company network, a proxy that "
    "inspects connections (such as Zscaler) is the usual cause: ask IT to install its root certificate in this "
    "computer's certificate store, then try again.";

// True when the error's words mention a certificate, in any letter case.
bool untrusted(const base::Error& error);
// The error's text, followed by ". " and the advice when it is untrusted.
std::string describe(const base::Error& error);

}  // namespace quillora_export::http
