/*
 * Builds the Redis function library that holds the logic of the shared rooms, and hands out its
 * text and the name to call it by. The text is a Lua body between a header and a registration
 * line, both named from a hash of the body. Inside Redis, run picks the operation from its
 * arguments, changes sessions, rooms and seats, and collects outgoing records per relay, which
 * flush then appends to the inboxes. The packed seats repeat the session's relay, connection and
 * flags, so a change to those in the session hash must be followed by syncSeat or by removing the
 * seat.
 */
#include "RoomScript.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace relay {
namespace {

// Every change to the shared rooms is one call of this library's function, so Redis applies each one whole and in
// one order. A function library rather than a script: Redis builds its helpers once, as it loads it, where a script's
// would be built again on every run. What a change means for clients is encoded frames appended to the inbox stream
// of each relay holding their connections, one entry per relay per run: a relay reads its inbox in order, so every
// receiver sees a room's traffic in the order the changes ran. Calls come in batches, every call a relay took in one
// wake-up in one run.
//
// Arguments (no keys): prefix, operation, now (ms, the relays' shared time), relay id, max missed calls, kept delivered
// calls, max rooms, max sessions and rooms per client address, then the operation's own arguments.
//
// Keys (under the prefix): s:TOKEN session hash; k:TOKEN the seat's kept call frames (oldest first); r:NAME room hash;
// r:NAME:s seats (number -> token); r:NAME:h what a call needs of each seat, packed in one string; open (zset,
// creation order -> name); away (zset, expiry -> token); relays (zset, last heartbeat -> relay id); rs:RELAY tokens
// connected through a relay; in:RELAY the relay's inbox; rb:RELAY the number of its last call batch run; ps:ADDRESS and
// pr:ADDRESS the sessions and rooms a client address holds; order and nrooms counters.
//
// An inbox entry has one field, m: records in the order they were sent, each a connection id (u16 length and text), a
// close code (u16, 0 for none), the close reason (u16 length and text) and frames (u32 length and the frames).
const char* const kBody = R"lua(
-- What the call in progress was given; set as each call starts.
local A, P, op, now, R
local MAXMISSED, KEEP, MAXROOMS, MAXPEERSESSIONS, MAXPEERROOMS
local OPEN, AWAY, RELAYS, ORDER, NROOMS
local function skey(t) return P..'s:'..t end
local function kkey(t) return P..'k:'..t end
local function rkey(n) return P..'r:'..n end
local function hotkey(n) return P..'r:'..n..':h' end
local function seatskey(n) return P..'r:'..n..':s' end
local function inbox(r) return P..'in:'..r end
local function peerSessions(a) return P..'ps:'..a end
local function peerRooms(a) return P..'pr:'..a end
-- Counts a session or room against the client address that made it.
local function countPeer(key, change)
  if redis.call('INCRBY', key, change) <= 0 then redis.call('DEL', key) end
end
local function members(r) return P..'rs:'..r end
local function appliedBatch(r) return P..'rb:'..r end

-- frames
local function frame(t, body) return struct.pack('>BBI4', 1, t, #body)..body end
local function str(s) return struct.pack('>I2', #s)..s end
local function i32(n) return struct.pack('>i4', n) end
local function u32(n) return struct.pack('>I4', n) end
local function u16(n) return struct.pack('>I2', n) end
local function bool(b) if b then return '\1' end return '\0' end

-- What goes out, per relay, in the order it was sent: one record per frame or close, written to the relay's inbox
-- at the end of the run.
local relayOrder, byRelay = {}, {}
local function record(relay, r)
  local list = byRelay[relay]
  if not list then
    list = {}
    byRelay[relay] = list
    relayOrder[#relayOrder + 1] = relay
  end
  list[#list + 1] = r
end
local function send(relay, conn, f)
  if relay and relay ~= '' then record(relay, struct.pack('>I2c0I2I2I4', #conn, conn, 0, 0, #f)..f) end
end
local function closeConn(relay, conn, code, reason)
  if relay and relay ~= '' then record(relay, struct.pack('>I2c0I2I2c0I4', #conn, conn, code, #reason, reason, 0)) end
end
local function flush()
  for _, relay in ipairs(relayOrder) do
    if redis.call('ZSCORE', RELAYS, relay) then
      redis.call('XADD', inbox(relay), 'MAXLEN', '~', 10000, '*', 'm', table.concat(byRelay[relay]))
    end
  end
  relayOrder, byRelay = {}, {}
end

-- A create (0x84) or join (0x85) that failed, answered to the connection that asked.
local function failed(conn, kind, code, message)
  send(R, conn, frame(kind, u16(code)..str(message)))
  flush()
  return 'ok'
end

local function sendTo(t, f)
  local s = redis.call('HMGET', skey(t), 'relay', 'conn')
  send(s[1], s[2], f)
end

-- What a call needs of each seat of a room, packed into one string: the number of seats, then the seats in the
-- order they were taken, each as its number, token, relay, connection (texts without zero bytes), active and
-- in-the-room flags, last call seq, the seq delivered before it went away, and the calls taken from it. A batch of
-- calls reads a room as one flat array of these fields, seat after seat from index 2 (NUM, TOK ... at a seat's base),
-- and writes it back with one pack; everything else reads seats as tables.
local SEAT = 'i4sssBBI4I4I4'
local FIELDS = 9
local NUM, TOK, REL, CONN, ACT, INROOM, SEQ, DELIV, TAKEN = 0, 1, 2, 3, 4, 5, 6, 7, 8
local roomFormats = {}
local function roomFormat(n)
  local f = roomFormats[n]
  if not f then
    f = '>B'..string.rep(SEAT, n)
    roomFormats[n] = f
  end
  return f
end
local function unpackRoom(packed)
  if not packed then return {0} end
  local flat = {struct.unpack(roomFormat(string.byte(packed, 1)), packed)}
  flat[#flat] = nil  -- the position after the last field
  return flat
end
local function packRoom(flat) return struct.pack(roomFormat(flat[1]), unpack(flat)) end
local function parseSeats(packed)
  local flat, seats = unpackRoom(packed), {}
  for o = 2, #flat, FIELDS do
    seats[#seats + 1] = {num = flat[o], t = flat[o + TOK], l = flat[o + REL], c = flat[o + CONN], a = flat[o + ACT],
                         i = flat[o + INROOM], q = flat[o + SEQ], d = flat[o + DELIV], v = flat[o + TAKEN]}
  end
  return seats
end
local function loadSeats(name) return parseSeats(redis.call('GET', hotkey(name))) end
local function packSeats(seats)
  local flat = {#seats}
  for _, e in ipairs(seats) do
    for _, x in ipairs({e.num, e.t, e.l, e.c, e.a, e.i, e.q, e.d, e.v}) do flat[#flat + 1] = x end
  end
  return packRoom(flat)
end
local function saveSeats(name, seats)
  if #seats == 0 then
    redis.call('DEL', hotkey(name))
  else
    redis.call('SET', hotkey(name), packSeats(seats))
  end
end
local function findSeat(seats, num)
  num = tonumber(num)
  for i, e in ipairs(seats) do
    if e.num == num then return e, i end
  end
end

-- Copies what the session says of its seat (relay, connection, flags) into the room's packed seats.
local function syncSeat(t)
  local s = redis.call('HMGET', skey(t), 'room', 'num', 'relay', 'conn', 'active', 'inroom')
  if not s[1] or s[1] == '' then return end
  local seats = loadSeats(s[1])
  local e = findSeat(seats, s[2])
  if not e then
    e = {num = tonumber(s[2]), q = 0, d = 0, v = 0}
    seats[#seats + 1] = e
  end
  e.t, e.l, e.c = t, s[3] or '', s[4] or ''
  e.a = s[5] == '1' and 1 or 0
  e.i = s[6] == '1' and 1 or 0
  saveSeats(s[1], seats)
end

-- Changes one seat's counters: change(seat) edits them.
local function changeSeat(name, num, change)
  local seats = loadSeats(name)
  local e = findSeat(seats, num)
  if e then
    change(e)
    saveSeats(name, seats)
  end
end

local function seatCounters(name, num)
  local e = findSeat(loadSeats(name), num)
  if not e then return 0, 0, 0 end
  return e.q, e.d, e.v
end

-- rooms
local function updateOpen(name)
  local v = redis.call('HMGET', rkey(name), 'max', 'vis', 'order', 'next', 'active', 'n')
  if v[2] == '1' and tonumber(v[5]) > 0 and tonumber(v[6]) < tonumber(v[1]) and tonumber(v[4]) < 2147483647 then
    redis.call('ZADD', OPEN, v[3], name)
  else
    redis.call('ZREM', OPEN, name)
  end
end

local function hasFreeSeat(name)
  local v = redis.call('HMGET', rkey(name), 'max', 'next', 'n')
  return tonumber(v[3]) < tonumber(v[1]) and tonumber(v[2]) < 2147483647
end

local function broadcast(name, except, f)
  local seats = redis.call('HGETALL', seatskey(name))
  for i = 2, #seats, 2 do
    local t = seats[i]
    if t ~= except then
      local s = redis.call('HMGET', skey(t), 'active', 'relay', 'conn')
      if s[1] == '1' then send(s[2], s[3], f) end
    end
  end
end

local function snapshot(t, created)
  local s = redis.call('HMGET', skey(t), 'room', 'num')
  local name = s[1]
  local r = redis.call('HMGET', rkey(name), 'max', 'vis', 'ttl')
  local seats = redis.call('HGETALL', seatskey(name))
  local list = {}
  for i = 1, #seats, 2 do list[#list + 1] = {tonumber(seats[i]), seats[i + 1]} end
  table.sort(list, function(a, b) return a[1] < b[1] end)
  local body = {str(name), bool(created), i32(tonumber(s[2])), i32(tonumber(r[1])), bool(r[2] == '1'),
                i32(tonumber(r[3])), struct.pack('>B', #list)}
  for _, p in ipairs(list) do
    local q = redis.call('HMGET', skey(p[2]), 'nick', 'active')
    body[#body + 1] = i32(p[1])..str(q[1] or '')..bool(q[2] == '1')
  end
  return frame(0x82, table.concat(body))
end

-- sessions and seats
local function eraseSession(t)
  local s = redis.call('HMGET', skey(t), 'relay', 'peer')
  local relay = s[1]
  if relay and relay ~= '' then redis.call('SREM', members(relay), t) end
  if s[2] and s[2] ~= '' then countPeer(peerSessions(s[2]), -1) end
  redis.call('DEL', skey(t), kkey(t))
end

local function freeSeat(t)
  local s = redis.call('HMGET', skey(t), 'room', 'num', 'active')
  local name, num = s[1], s[2]
  if not name or name == '' then return end
  if s[3] == '1' then redis.call('HINCRBY', rkey(name), 'active', -1) else redis.call('ZREM', AWAY, t) end
  redis.call('HDEL', seatskey(name), num)
  redis.call('HINCRBY', rkey(name), 'n', -1)
  local seats = loadSeats(name)
  local e, at = findSeat(seats, num)
  if e then
    redis.call('HINCRBY', skey(t), 'recv', e.v)
    table.remove(seats, at)
    saveSeats(name, seats)
  end
  redis.call('HSET', skey(t), 'room', '', 'num', 0, 'inroom', 0, 'active', 0)
  redis.call('DEL', kkey(t))
  if redis.call('HLEN', seatskey(name)) == 0 then
    local creator = redis.call('HGET', rkey(name), 'cpeer')
    if creator and creator ~= '' then countPeer(peerRooms(creator), -1) end
    redis.call('ZREM', OPEN, name)
    redis.call('DEL', rkey(name), seatskey(name), hotkey(name))
    redis.call('DECR', NROOMS)
    return
  end
  updateOpen(name)
  broadcast(name, nil, frame(0x89, i32(tonumber(num))))
end

local function endSession(t)
  freeSeat(t)
  eraseSession(t)
end

local function setAway(t)
  local s = redis.call('HMGET', skey(t), 'room', 'num')
  local name = s[1]
  redis.call('HSET', skey(t), 'active', 0)
  redis.call('HINCRBY', rkey(name), 'active', -1)
  local ttl = tonumber(redis.call('HGET', rkey(name), 'ttl'))
  if ttl <= 0 then
    freeSeat(t)
    return
  end
  -- The seat keeps exactly its last delivered calls; the ones it misses from now on come after them.
  redis.call('LTRIM', kkey(t), -KEEP, -1)
  syncSeat(t)
  changeSeat(name, s[2], function(e) e.d = e.q end)
  redis.call('HSET', skey(t), 'exp', now + ttl)
  redis.call('ZADD', AWAY, now + ttl, t)
  updateOpen(name)
  broadcast(name, t, frame(0x87, i32(tonumber(s[2]))))
end

-- the session lost its connection (or its relay)
local function lostConnection(t)
  local s = redis.call('HMGET', skey(t), 'relay', 'inroom')
  if s[1] and s[1] ~= '' then redis.call('SREM', members(s[1]), t) end
  redis.call('HSET', skey(t), 'relay', '', 'conn', '')
  syncSeat(t)
  if s[2] == '1' then setAway(t) end
  if redis.call('HGET', skey(t), 'room') == '' then eraseSession(t) end
end

local function seat(t, name, created)
  local num = redis.call('HINCRBY', rkey(name), 'next', 1) - 1
  redis.call('HINCRBY', rkey(name), 'n', 1)
  redis.call('HINCRBY', rkey(name), 'active', 1)
  redis.call('HSET', seatskey(name), num, t)
  redis.call('HSET', skey(t), 'room', name, 'num', num, 'inroom', 1, 'active', 1)
  redis.call('DEL', kkey(t))
  syncSeat(t)
  updateOpen(name)
  sendTo(t, snapshot(t, created))
  local nick = redis.call('HGET', skey(t), 'nick') or ''
  broadcast(name, t, frame(0x86, i32(num)..str(nick)..bool(true)))
end

-- An active seat's list may hold a few more than its kept calls (it is trimmed now and then); those do not count.
local function keepsEverythingAfter(t, afterSeq)
  local s = redis.call('HMGET', skey(t), 'room', 'num', 'active')
  local seq = seatCounters(s[1], s[2])
  local firstKept = seq - redis.call('LLEN', kkey(t)) + 1
  if s[3] == '1' then firstKept = math.max(firstKept, seq - KEEP + 1) end
  return afterSeq + 1 >= firstKept
end

local function takeSeatBack(t, afterSeq)
  local s = redis.call('HMGET', skey(t), 'room', 'num', 'active')
  local name = s[1]
  if s[3] ~= '1' then
    redis.call('ZREM', AWAY, t)
    redis.call('HSET', skey(t), 'active', 1)
    redis.call('HINCRBY', rkey(name), 'active', 1)
    updateOpen(name)
    broadcast(name, t, frame(0x88, i32(tonumber(s[2]))))
  end
  redis.call('HSET', skey(t), 'inroom', 1)
  syncSeat(t)
  sendTo(t, snapshot(t, false))
  local seq = seatCounters(name, s[2])
  if seq > afterSeq then
    for _, f in ipairs(redis.call('LRANGE', kkey(t), afterSeq - seq, -1)) do sendTo(t, f) end
  end
  changeSeat(name, s[2], function(e) e.d = e.q end)
  redis.call('LTRIM', kkey(t), -KEEP, -1)
end

local function giveUpHeldSeat(t, s)
  if s.room ~= '' and not s.inroom then freeSeat(t) end
end

local function run(args)
  A = args
  op, now, R = A[2], tonumber(A[3]), A[4]
  MAXMISSED, KEEP, MAXROOMS = tonumber(A[5]), tonumber(A[6]), tonumber(A[7])
  MAXPEERSESSIONS, MAXPEERROOMS = tonumber(A[8]), tonumber(A[9])
  if A[1] ~= P then  -- a group keeps one prefix: its key names are made once
    P = A[1]
    OPEN, AWAY, RELAYS, ORDER, NROOMS = P..'open', P..'away', P..'relays', P..'order', P..'nrooms'
  end
  relayOrder, byRelay = {}, {}

  -- operations
  if op == 'register' then
    -- A relay starting, or coming back to a store that forgot it: an empty inbox and no sessions.
    redis.call('DEL', inbox(R), members(R), appliedBatch(R))
    redis.call('ZADD', RELAYS, now, R)
    return 'ok'
  end

  if op == 'tick' then
    local deadBefore = now - tonumber(A[10])
    if not redis.call('ZSCORE', RELAYS, R) then return {'unknown', 0, 0} end
    redis.call('ZADD', RELAYS, now, R)
    -- What the relay has read of its inbox is no longer needed.
    redis.call('XTRIM', inbox(R), 'MINID', A[11])
    -- Relays silent for too long have died: their connections are gone, their seats wait for the time to live. Only a
    -- relay that has reached the store for a whole timeout judges (A[12]): after an outage the others may still be on
    -- their way back.
    if A[12] == '1' then
      for _, dead in ipairs(redis.call('ZRANGEBYSCORE', RELAYS, '-inf', '('..deadBefore)) do
        redis.call('ZREM', RELAYS, dead)
        for _, t in ipairs(redis.call('SMEMBERS', members(dead))) do lostConnection(t) end
        redis.call('DEL', members(dead), inbox(dead), appliedBatch(dead))
      end
    end
    for _, t in ipairs(redis.call('ZRANGEBYSCORE', AWAY, '-inf', now, 'LIMIT', 0, 500)) do
      freeSeat(t)
      if redis.call('HGET', skey(t), 'conn') == '' then eraseSession(t) end
    end
    flush()
    return {'ok', redis.call('ZCARD', RELAYS), tonumber(redis.call('GET', NROOMS) or '0')}
  end

  if op == 'handover' then
    redis.call('ZREM', RELAYS, R)
    for _, t in ipairs(redis.call('SMEMBERS', members(R))) do lostConnection(t) end
    redis.call('DEL', members(R), inbox(R), appliedBatch(R))
    flush()
    return 'ok'
  end

  if op == 'hello' then
    local token, lastSeq, conn, fresh, peer = A[10], tonumber(A[11]), A[12], A[13], A[14]
    if not redis.call('ZSCORE', RELAYS, R) then return '' end
    if token == '' or redis.call('EXISTS', skey(token)) == 0 then
      if peer ~= '' then
        if tonumber(redis.call('GET', peerSessions(peer)) or '0') >= MAXPEERSESSIONS then return '-' end
        countPeer(peerSessions(peer), 1)
      end
      redis.call('HSET', skey(fresh), 'relay', R, 'conn', conn, 'nick', '', 'room', '', 'num', 0, 'inroom', 0,
                 'active', 0, 'recv', 0, 'peer', peer)
      redis.call('SADD', members(R), fresh)
      send(R, conn, frame(0x81, str(fresh)..bool(false)..bool(false)..u32(0)))
      flush()
      return fresh
    end
    local s = redis.call('HMGET', skey(token), 'relay', 'conn')
    if s[1] ~= '' then
      -- The old connection has not noticed that it is dead; this one takes over.
      closeConn(s[1], s[2], 4004, 'session resumed elsewhere')
      redis.call('SREM', members(s[1]), token)
    end
    redis.call('HSET', skey(token), 'relay', R, 'conn', conn)
    redis.call('SADD', members(R), token)
    syncSeat(token)
    local inroom = redis.call('HGET', skey(token), 'inroom') == '1'
    if inroom and not keepsEverythingAfter(token, lastSeq) then
      freeSeat(token)
      inroom = false
    end
    local seated = redis.call('HMGET', skey(token), 'room', 'num', 'recv')
    local recv = tonumber(seated[3])
    if seated[1] ~= '' then
      local _, _, taken = seatCounters(seated[1], seated[2])
      recv = recv + taken
    end
    send(R, conn, frame(0x81, str(token)..bool(true)..bool(inroom)..u32(recv)))
    if inroom then takeSeatBack(token, lastSeq) end
    flush()
    return token
  end

  -- A batch of calls: its number, then each call as the sender's token and connection, the room and seat number its
  -- relay last saw it take (empty when none), '1' when the sender hears it too, and the encoded call after the sender
  -- and seq. A batch reads the seats of all its rooms with one command and writes them back with one at the end; each
  -- receiving seat takes its calls of the batch into its kept list with one command and into its relay's inbox as one
  -- record. The reply counts the calls taken, then names each call nobody received, by its place in the batch, and why.
  if op == 'calls' then
    -- A relay numbers its batches; one it sends again, not knowing whether it ran, runs once.
    if tonumber(A[10]) <= tonumber(redis.call('GET', appliedBatch(R)) or '0') then return 'again' end
    redis.call('SET', appliedBatch(R), A[10])
    local rooms, dirty = {}, {}
    -- Every room the relay named, read at once.
    do
      local names, keys = {}, {}
      for i = 13, #A - 3, 6 do
        local name = A[i]
        if name ~= '' and not names[name] then
          names[name] = true
          keys[#keys + 1] = hotkey(name)
          names[#keys] = name
        end
      end
      if #keys > 0 then
        local packed = redis.call('MGET', unpack(keys))
        for j = 1, #keys do rooms[names[j]] = unpackRoom(packed[j] or nil) end
      end
    end
    local function room(name)
      local flat = rooms[name]
      if not flat then
        flat = unpackRoom(redis.call('GET', hotkey(name)))
        rooms[name] = flat
      end
      return flat
    end
    local function findBase(flat, num)
      num = tonumber(num)
      for o = 2, #flat, FIELDS do
        if flat[o] == num then return o end
      end
    end
    -- The calls each receiving seat got in this batch, in order, not yet kept or sent: one frame, or a list of them.
    local receivers, received = {}, {}
    local function receive(flat, o, f)
      local seat = received[flat]
      if not seat then
        seat = {}
        received[flat] = seat
      end
      local frames = seat[o]
      if not frames then
        seat[o] = f
        receivers[#receivers + 1] = flat
        receivers[#receivers + 1] = o
      elseif type(frames) == 'string' then
        seat[o] = {frames, f}
      else
        frames[#frames + 1] = f
      end
    end
    -- Writes everything back and forgets what was read: the rare paths below read and change the store directly.
    local function settle()
      for j = 1, #receivers, 2 do
        local flat, o = receivers[j], receivers[j + 1]
        local frames = received[flat][o]
        local length, all
        if type(frames) == 'string' then
          length = redis.call('RPUSH', kkey(flat[o + TOK]), frames)
          all = frames
        else
          length = redis.call('RPUSH', kkey(flat[o + TOK]), unpack(frames))
          all = table.concat(frames)
        end
        if flat[o + ACT] == 1 then
          if length > KEEP + 32 then redis.call('LTRIM', kkey(flat[o + TOK]), -KEEP, -1) end
          send(flat[o + REL], flat[o + CONN], all)
        end
      end
      receivers, received = {}, {}
      local args = {}
      for name in pairs(dirty) do
        args[#args + 1] = hotkey(name)
        args[#args + 1] = packRoom(rooms[name])
      end
      if #args > 0 then redis.call('MSET', unpack(args)) end
      rooms, dirty = {}, {}
    end
    local taken, refused = 0, {}
    local function refuseCall(at, why)
      refused[#refused + 1] = at
      refused[#refused + 1] = why
    end
    for i = 11, #A - 5, 6 do
      local at = (i - 5) / 6
      local t, conn, name, num, all, tail = A[i], A[i + 1], A[i + 2], A[i + 3], A[i + 4] == '1', A[i + 5]
      local flat, from
      if name ~= '' then
        flat = room(name)
        from = findBase(flat, num)
        if from and (flat[from + TOK] ~= t or flat[from + REL] ~= R or flat[from + CONN] ~= conn or
                     flat[from + INROOM] ~= 1) then
          from = nil
        end
      end
      if not from then
        -- The relay's idea of the seat is missing or old: the session says where the sender sits, if anywhere.
        local v = redis.call('HMGET', skey(t), 'relay', 'conn', 'inroom', 'room', 'num')
        if not v[1] then
          refuseCall(at, 'gone')
        elseif v[1] ~= R or v[2] ~= conn then
          refuseCall(at, 'taken')
        elseif v[3] ~= '1' then
          settle()
          closeConn(R, conn, 4001, 'not in a room')
          endSession(t)
          refuseCall(at, 'closed')
        else
          name = v[4]
          flat = room(name)
          from = findBase(flat, v[5])
          if not from then refuseCall(at, 'unseated') end
        end
      end
      if from then
        dirty[name] = true
        flat[from + TAKEN] = flat[from + TAKEN] + 1
        taken = taken + 1
        local lost
        local head, sender = 8 + #tail, flat[from]
        for o = 2, #flat, FIELDS do
          if all or o ~= from then
            local q = flat[o + SEQ] + 1
            flat[o + SEQ] = q
            receive(flat, o, struct.pack('>BBI4i4I4', 1, 0x8A, head, sender, q)..tail)
            if flat[o + ACT] == 0 and q - flat[o + DELIV] > MAXMISSED then
              lost = lost or {}
              lost[#lost + 1] = flat[o + TOK]
            end
          end
        end
        if lost then
          -- Seats that missed more calls than they may keep are given up, so calls never arrive with a gap.
          settle()
          for _, to in ipairs(lost) do
            freeSeat(to)
            if redis.call('HGET', skey(to), 'conn') == '' then eraseSession(to) end
          end
        end
      end
    end
    settle()
    flush()
    return {taken, unpack(refused)}
  end

  -- Everything else comes from one connection of a session; a connection that no longer holds it is not heard.
  local t, conn = A[10], A[11]
  local v = redis.call('HMGET', skey(t), 'relay', 'conn', 'inroom', 'room', 'num')
  if not v[1] then return 'gone' end
  if v[1] ~= R or v[2] ~= conn then return 'taken' end
  local s = {inroom = v[3] == '1', room = v[4]}

  local function refuse(reason)
    closeConn(R, conn, 4001, reason)
    endSession(t)
    flush()
    return 'closed'
  end

  if op == 'dropped' then
    lostConnection(t)
    flush()
    return 'ok'
  end

  if op == 'refuse' then
    endSession(t)
    flush()
    return 'ok'
  end

  if op == 'nick' then
    redis.call('HSET', skey(t), 'nick', A[12])
    return 'ok'
  end

  if op == 'random' then
    if s.inroom then return refuse('already in a room') end
    giveUpHeldSeat(t, s)
    local first = redis.call('ZRANGE', OPEN, 0, 0)
    if #first == 0 then
      send(R, conn, frame(0x83, u16(1)..str('no open room')))
    else
      seat(t, first[1], false)
    end
    flush()
    return 'ok'
  end

  if op == 'create' then
    if s.inroom then return refuse('already in a room') end
    local name, max, vis, ttl = A[12], tonumber(A[13]), A[14], tonumber(A[15])
    local function fail(code, message) return failed(conn, 0x84, code, message) end
    if name == '' then return fail(4, 'bad room name') end
    if max < 1 or max > 16 or ttl < 0 or ttl > 300000 then return fail(3, 'bad room options') end
    if redis.call('EXISTS', rkey(name)) == 1 then return fail(2, 'room name taken') end
    giveUpHeldSeat(t, s)
    if tonumber(redis.call('GET', NROOMS) or '0') >= MAXROOMS then return fail(7, 'relay has too many rooms') end
    local peer = redis.call('HGET', skey(t), 'peer') or ''
    if peer ~= '' then
      if tonumber(redis.call('GET', peerRooms(peer)) or '0') >= MAXPEERROOMS then
        return fail(7, 'too many rooms from this address')
      end
      countPeer(peerRooms(peer), 1)
    end
    redis.call('HSET', rkey(name), 'max', max, 'vis', vis, 'ttl', ttl, 'order', redis.call('INCR', ORDER), 'next', 1,
               'active', 0, 'n', 0, 'cpeer', peer)
    redis.call('INCR', NROOMS)
    seat(t, name, true)
    flush()
    return 'ok'
  end

  if op == 'join' then
    if s.inroom then return refuse('already in a room') end
    local name = A[12]
    local function fail(code, message) return failed(conn, 0x85, code, message) end
    if name == '' then return fail(4, 'bad room name') end
    if s.room == name then
      local _, delivered = seatCounters(name, v[5])
      takeSeatBack(t, delivered)
      flush()
      return 'ok'
    end
    giveUpHeldSeat(t, s)
    if redis.call('EXISTS', rkey(name)) == 0 then return fail(5, 'room not found') end
    if not hasFreeSeat(name) then return fail(6, 'room full') end
    seat(t, name, false)
    flush()
    return 'ok'
  end

  if op == 'leave' then
    if not s.inroom then return refuse('not in a room') end
    if A[12] == '1' then
      redis.call('HSET', skey(t), 'inroom', 0)
      syncSeat(t)
      setAway(t)
    else
      freeSeat(t)
    end
    send(R, conn, frame(0x8B, ''))
    flush()
    return 'ok'
  end

  return redis.error_reply('unknown operation '..op)
end
)lua";

// Hashes the bytes of the text with 64-bit FNV-1a. The result depends on nothing but those bytes,
// so two processes holding the same script get the same value and share one library name;
// std::hash gives no such promise from one program to another. For the one-letter text "a" the
// result is af63dc4c8601ec8c in hex.
std::uint64_t Fnv1a(std::string_view text) {
  // The standard 64-bit starting value. It is also the result for an empty text, as the loop then
  // does not run. Another start value or multiplier would rename the library and its function
  // although the script stayed the same, so relays built before and after the change would load
  // two libraries with one body.
  std::uint64_t hash = 14695981039346656037ull;
  // The byte is xored in before the multiplication; the other order is FNV-1, which gives other
  // results. The cast matters where char is signed: a byte 0xE9 would be -23 there and widen to
  // 0xFFFFFFFFFFFFFFE9, flipping the upper 56 bits of the hash as well, so the name could differ
  // between platforms. With the cast it widens to 0xE9. The product wraps modulo 2^64, which is
  // defined for unsigned types.
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// The two strings are made together and must stay a pair: text registers exactly the name held in
// function. Calling the name on a Redis where the text was not loaded gives an error, and a text
// registering some other name could not be reached through RoomFunction().
struct Library {
  // The name to give FCALL, with 0 keys, since the registered wrapper ignores the key list. Nine
  // shared arguments come first and an operation's own start at A[10], so one more shared argument
  // would shift those indexes throughout run. The arithmetic of a batch hangs on them too: its
  // calls begin at A[11] and take six arguments each, and a call's place is (i - 5) / 6, so index
  // 11 gives 1 and index 17 gives 2.
  std::string function;
  // The whole source as FUNCTION LOAD takes it. Redis runs its top level once, at loading, so the
  // locals there (P, the key names, roomFormats) live on between calls. For that reason run sets
  // the call's values again on entry, makes the key names anew when the prefix differs, and
  // empties the outgoing lists, so that records of a run that stopped on an error do not go out
  // with the next one. A new top-level variable that belongs to a single call needs the same
  // reset.
  std::string text;
};

// Named after its text, so that relays of different builds sharing one Redis each call their own.
const Library& TheLibrary() {
  // The lambda runs on the first call and its result is kept for the life of the process. C++ lets
  // this initialisation happen once even when several threads arrive together, and if it throws,
  // for example on a failed allocation, the next call tries again. Hashing walks the whole script
  // and building the text copies it, so later callers are spared both.
  static const Library library = [] {
    // Sixteen hex digits for 64 bits plus the closing zero byte: 64 / 4 + 1 = 17. With a smaller
    // buffer snprintf would cut digits off the end, and different scripts could more easily end up
    // with the same name.
    char hash[17];
    // Zero padding keeps the name at one length: a hash of 0x1f would give 000000000000001f. The
    // cast fits %llx, as std::uint64_t is unsigned long on some platforms. Turning kBody into a
    // string_view looks for its first zero byte, which works because the literal is raw: the '\0'
    // in the Lua helper bool is a backslash and a digit here, decoded later by Lua. In an ordinary
    // literal it would be a real zero byte and end the hashed text there.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(kBody)));
    // Any edit of kBody, even to a Lua comment, gives in practice another name, so the new text is
    // loaded beside the old library instead of replacing it. The data is not kept apart in this
    // way: builds using the same prefix work on the same keys. A change to the packed seats (SEAT,
    // FIELDS), to a hash field or to the inbox records must therefore still be understood by the
    // builds running next to it.
    const std::string name = std::string("relay_rooms_") + hash;
    Library l;
    // Function names share one space across all libraries of a Redis, and a load that registers a
    // name held by another library is refused. With a fixed name such as relay_rooms_run, the
    // second build to arrive could not load its library, so the hash has to be in this name as
    // well as in the library's. It comes to 12 + 16 + 4 = 32 characters of letters, digits and
    // underscores, which Redis accepts.
    l.function = name + "_run";
    // The #! line must open the text, as Redis reads the engine and the library name from it. The
    // registration follows the body in the same text because run is a local there: placed before
    // the body, or loaded on its own, the closure would not find it. It returns what run returns,
    // so a Lua string, array or error becomes the reply. The hash does not cover the lines added
    // here, so an edit to them alone keeps the name, and a Redis that already has the library
    // refuses the new text unless told to replace it.
    l.text = "#!lua name=" + name + "\n" + kBody + "\nredis.register_function('" + l.function +
             "', function(_, args) return run(args) end)\n";
    return l;
  }();
  // Both accessors below come through here, so whichever is called first builds the pair and both
  // see the same one. The reference stays valid until static objects are destroyed at exit, and as
  // the strings are const, threads may read them at the same time.
  return library;
}

}  // namespace

// The text has to be loaded into a Redis before RoomFunction() can be called there. Loading it a
// second time without REPLACE is refused because the library name is taken; when relays of one
// build start together, that refusal means another got there first. Redis keeps libraries with its
// data, so a store that comes back empty needs the text again and then a register from each relay:
// until a relay is in the relays set, its tick answers 'unknown' and its hello an empty string.
const std::string& RoomLibrary() { return TheLibrary().text; }
// The shape of the reply depends on the operation, so it can't be read without knowing what was
// asked. A hello returns the session's token, '-' when the address holds too many sessions, or an
// empty string. A batch returns 'again' when its number is not above the last one run, otherwise
// the count of calls taken and then pairs of place and reason: {2, 3, 'gone'} means two were taken
// and the third had no session. Operations tied to a connection answer 'gone' when the session
// does not exist and 'taken' when another connection holds it.
const std::string& RoomFunction() { return TheLibrary().function; }

}  // namespace relay
