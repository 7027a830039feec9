"""Tiklo's beat network: a small convolutional front-end over the mel bands, then a stack of dilated
temporal convolutions, then one logit per frame for beats and one for downbeats.

Input [B, T, 128] log-mel frames, outputs two [B, T] logit tensors. Every layer is a convolution,
so the time axis may have any length and a frame's output depends only on frames within the
receptive field (about +-80 s), never on where a chunk starts beyond that.
"""
import torch
import torch.nn as nn
import torch.nn.functional as F


class ChunkDropout(nn.Module):
    """Dropout whose mask is drawn once per 8 frames: torch draws random numbers on one thread, and
    a mask per element cost a fifth of every training step. Identity outside training."""

    def __init__(self, p, chunkFrames=8):
        super().__init__()
        self.p, self.chunkFrames = p, chunkFrames

    def forward(self, x):
        if not self.training or self.p == 0:
            return x
        b, c, t = x.shape
        chunks = (t + self.chunkFrames - 1) // self.chunkFrames
        keep = (torch.rand(b, c, chunks, device=x.device) >= self.p).to(x.dtype) / (1 - self.p)
        return x * keep.repeat_interleave(self.chunkFrames, dim=2)[:, :, :t]


class DilatedBlock(nn.Module):
    """Two dilated convolutions (d and 2d) side by side, ELU, dropout, a 1x1 mix, and a residual path."""

    def __init__(self, channels, kernel, dilation, dropout):
        super().__init__()
        self.near = nn.Conv1d(channels, channels, kernel, dilation=dilation, padding=dilation * (kernel - 1) // 2)
        self.far = nn.Conv1d(channels, channels, kernel, dilation=2 * dilation, padding=dilation * (kernel - 1))
        self.mix = nn.Conv1d(2 * channels, channels, 1)
        self.drop = ChunkDropout(dropout)

    def forward(self, x):
        y = F.elu(torch.cat([self.near(x), self.far(x)], 1))
        return x + self.mix(self.drop(y))


class BeatNet(nn.Module):
    def __init__(self, channels=96, blocks=10, kernel=5, dropout=0.15):
        super().__init__()
        self.config = dict(channels=channels, blocks=blocks, kernel=kernel, dropout=dropout)
        self.conv1 = nn.Conv2d(1, 8, 3, padding=(1, 0))
        self.conv2 = nn.Conv2d(8, 32, 3, padding=(1, 0))
        self.conv3 = nn.Conv2d(32, 64, 3, padding=(1, 0))
        self.project = nn.Conv1d(64 * 3, channels, 1)
        self.blocks = nn.ModuleList([DilatedBlock(channels, kernel, 2 ** i, dropout) for i in range(blocks)])
        self.head = nn.Conv1d(channels, 2, 1)
        self.drop = ChunkDropout(dropout)

    def forward(self, spect):
        x = spect.unsqueeze(1)                          # [B, 1, T, 128]
        x = F.max_pool2d(F.elu(self.conv1(x)), (1, 3))  # 126 -> 42 bands
        x = F.max_pool2d(F.elu(self.conv2(x)), (1, 3))  # 40 -> 13
        x = F.max_pool2d(F.elu(self.conv3(x)), (1, 3))  # 11 -> 3
        b, c, t, f = x.shape
        x = x.permute(0, 1, 3, 2).reshape(b, c * f, t)
        x = self.drop(F.elu(self.project(x)))
        for block in self.blocks:
            x = block(x)
        y = self.head(F.elu(x))
        return y[:, 0], y[:, 1]


def parameterCount(model):
    return sum(p.numel() for p in model.parameters())
