/* The agent: registry access, settings, machine identity and server
 * communication. Includes the data library it carries. */
#ifndef QVAGENT_H
#define QVAGENT_H

#include "zorrel.h"

#include "agent/agent_settings.h"
#include "agent/machine_identity.h"
#include "agent/registry_access.h"
#include "agent/resource_id.h"
#include "agent/text_conversions.h"
#include "net/downloads.h"
#include "net/http_session.h"
#include "net/request_routing.h"
#include "net/uploads.h"

#endif
