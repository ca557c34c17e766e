function [shown, stack, last] = psychtoolbox_drift(varargin)
%PSYCHTOOLBOX_DRIFT  A drifting spiral grating, drawn by Kestravel and shown with Psychtoolbox.
%   PSYCHTOOLBOX_DRIFT() draws one cycle of a drifting logarithmic spiral (60 frames of 512 x 512
%   uint8, 6 degrees of phase apart) with KESTRAVEL_FRAMES, makes a texture of each frame, and
%   shows them one per refresh, pixel for pixel (no scaling, no filtering), centred on a grey
%   screen for 5 seconds or until a key is pressed.
%
%   [SHOWN, STACK, LAST] = PSYCHTOOLBOX_DRIFT('name', value, ...) returns the frame last shown as
%   read back from the window with Screen('GetImage') (H x W uint8), the frames (H x W x N), and
%   the index of the frame last shown. Options:
%     'count'            frames in one cycle (default 60)
%     'seconds'          how long the drift runs (default 5; 0: each frame once, no keyboard)
%     'window'           [left top right bottom] of a window, [] for the whole screen (default)
%     'skip_sync_tests'  true skips Psychtoolbox's timing tests (a virtual display; default false)
%   Any other pairs are KESTRAVEL_SPIRAL's (default 'size', 512, 'n', 5, 'p', 80,
%   'aperture', [250 12]).
%
%   Needs Psychtoolbox (Debian: octave-psychtoolbox-3) and the kestravel functions on the path.
options = struct('count', 60, 'seconds', 5, 'window', [], 'skip_sync_tests', false);
stimulus = {'size', 512, 'n', 5, 'p', 80, 'aperture', [250 12]};
for i = 1:2:numel(varargin)
  name = lower(varargin{i});
  if isfield(options, name)
    options.(name) = varargin{i + 1};
  else
    stimulus(end + 1:end + 2) = varargin(i:i + 1);
  end
end

% One cycle of phase: the last frame is one step short of the first again.
stack = kestravel_frames(options.count, 360 / options.count, stimulus{:}, 'class', 'uint8');
[height, width, count] = size(stack);

if options.skip_sync_tests
  Screen('Preference', 'SkipSyncTests', 2);
end
Screen('Preference', 'VisualDebugLevel', 1);
screen = max(Screen('Screens'));
window = [];
try
  [window, rect] = Screen('OpenWindow', screen, 128, options.window);
  % Whole pixels, so that each value lands on one pixel.
  left = floor((rect(3) - rect(1) - width) / 2);
  top = floor((rect(4) - rect(2) - height) / 2);
  place = [left, top, left + width, top + height];
  textures = zeros(1, count);
  for f = 1:count
    textures(f) = Screen('MakeTexture', window, stack(:, :, f));
  end
  start = GetSecs();
  f = 0;
  while true
    f = mod(f, count) + 1;
    Screen('DrawTexture', window, textures(f), [], place, 0, 0);
    % dontclear = 1: the back buffer keeps the frame just shown, to be read back below.
    Screen('Flip', window, 0, 1);
    if options.seconds == 0
      if f == count, break; end
    elseif GetSecs() - start > options.seconds || KbCheck()
      break;
    end
  end
  last = f;
  shown = Screen('GetImage', window, place, 'backBuffer');
  shown = shown(:, :, 1);
  Screen('CloseAll');
catch err
  if ~isempty(window)
    Screen('CloseAll');
  end
  rethrow(err);
end
end
