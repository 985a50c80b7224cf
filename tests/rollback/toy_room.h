// toy_room.h: a direct session of the toy game with every player in this process, each on
// a socket of its own and all linked through a forwarder. The test pumps it: each player
// runs one frame of its driver (until it has played `frames`), then the forwarder passes
// the datagrams on.
#pragma once

#include "loopback_socket.h"
#include "toy_game.h"
#include "udp_forwarder.h"

#include "rollback/rollback_session.h"

#include <memory>
#include <vector>

class ToyRoom
{
  public:
    struct SPlayer
    {
        std::unique_ptr<ToyGame> game;
        std::unique_ptr<RollbackSession> session;
        uint16_t port; // its own socket's
    };

    ToyRoom(int32_t num_players, UdpForwarder::SOptions options, int32_t input_size = 1)
        : forwarder(num_players, options)
    {
        for (int32_t i = 0; i < num_players; i++) {
            SPlayer player{std::make_unique<ToyGame>(num_players, input_size, 1),
                           std::make_unique<RollbackSession>(), FreeLoopbackPort()};
            player.game->session = player.session.get();
            player.session->CreateSession(player.game.get(), "toy", num_players, input_size, player.port, 0,
                                          false, false);
            players.push_back(std::move(player));
        }
    }

    // Adds every player to every session: the local one and the others through the forwarder.
    void AddPlayers()
    {
        const auto count = static_cast<int32_t>(players.size());
        for (int32_t i = 0; i < count; i++) {
            RollbackSession& session = *players[i].session;
            int32_t handle = -1;
            session.AddPlayer({RollbackPlayerType::Local, i + 1, 0, 0}, &handle);
            players[i].game->local_handle = handle;
            for (int32_t j = 0; j < count; j++)
                if (j != i)
                    session.AddPlayer(
                        {RollbackPlayerType::Remote, j + 1, kLoopbackAddress, forwarder.PortFor(i, j)},
                        &handle);
        }
    }

    // With `advance` false the players only poll.
    void Pump(int32_t frames, bool advance = true)
    {
        for (SPlayer& player : players)
            if (advance && player.game->state.frame < frames)
                player.game->RunFrame();
            else
                player.session->PollSession();
        forwarder.Pump();
    }

    bool AllRunning() const
    {
        for (const SPlayer& player : players)
            if (!player.game->running) return false;
        return true;
    }
    bool AllReached(int32_t frames) const
    {
        for (const SPlayer& player : players)
            if (player.game->state.frame < frames || player.session->GetConfirmedFrame() < frames - 1)
                return false;
        return true;
    }

    UdpForwarder forwarder;
    std::vector<SPlayer> players;
};
