-- Makes the test bed's fixed rooms on the MUC component at load time.
-- bed_members_only_rooms: local parts of rooms that are members-only and have
-- no members, so that every join is refused.
local muc = module:depends("muc");

for _, name in ipairs(module:get_option_array("bed_members_only_rooms", {})) do
	local jid = name .. "@" .. module.host;
	local room = muc.get_room_from_jid(jid) or muc.create_room(jid);
	room:set_members_only(true);
	room:set_persistent(true);
	module:log("info", "members-only room %s ready", jid);
end
