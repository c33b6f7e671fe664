/* The agent: registry access, settings, machine identity and server
 * communication. Includes the data library it carries. */
#ifndef QVAGENT_H
#define QVAGENT_H

#include "zorrel/zorrel.h"

#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/machine_identity.h"
#include "qvagent/agent/registry_access.h"
#include "qvagent/agent/resource_id.h"
#include "qvagent/agent/text_conversions.h"
#include "qvagent/net/downloads.h"
#include "qvagent/net/http_session.h"
#include "qvagent/net/request_routing.h"
#include "qvagent/net/uploads.h"

#endif
