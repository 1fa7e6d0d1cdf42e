// Every text the page shows, in one place so that it can be translated. Functions take the parts
// that change; everything else is plain strings.

const levelNames = { L: 'L (7 %)', M: 'M (15 %)', Q: 'Q (25 %)', H: 'H (30 %)' };
const apiNames = { chart: 'Chart API', goqr: 'goQR.me API', quickchart: 'QuickChart API' };
const unitNames = { digits: 'digits', characters: 'characters', kanji: 'kanji', bytes: 'bytes' };

export const texts = {
  title: 'QR codes – Glyphon',
  heading: 'QR codes',
  intro: 'Make a QR code for a text, a web address, a Wi-Fi network and more, or read the codes in a picture. '
    + 'This chartd service draws and reads them; it keeps no record of their texts.',

  make: {
    heading: 'Make a QR code',
    kindLegend: 'What the code holds',
    kindHint: 'Phones’ camera apps act on each kind: they join the network, save the contact, and so on.',
  },
  kinds: {
    text: 'Text', web: 'Web address', wifi: 'Wi-Fi network', contact: 'Contact', email: 'Email',
    phone: 'Phone call', sms: 'Text message', place: 'Place', event: 'Calendar event',
  },
  groups: { name: 'Name', reach: 'Phone, email and website', address: 'Address' },

  // Per kind and field: label, hint, what to say when it is left empty, and choices.
  fields: {
    text: { text: { label: 'Text to encode', hint: 'Any text: a note, a code, several lines.', required: 'Enter the text' } },
    web: {
      url: { label: 'Web address', hint: 'For example example.com/menu. https:// is added when the address names no scheme.', required: 'Enter the web address' },
    },
    wifi: {
      ssid: { label: 'Network name (SSID)', hint: 'Exactly as devices list it, with its capitals and spaces.', required: 'Enter the network name' },
      security: { label: 'Security', options: { WPA: 'WPA, WPA2 or WPA3', WEP: 'WEP (old networks)', nopass: 'None (open network)' } },
      password: { label: 'Password', hint: 'Shown as you type, so that you can check it.', required: 'Enter the network’s password' },
      hidden: { label: 'The network is hidden', hint: 'It does not announce its name.' },
    },
    contact: {
      given: { label: 'First name', required: 'Enter a name or an organisation' },
      family: { label: 'Last name' },
      org: { label: 'Organisation' },
      title: { label: 'Job title' },
      mobile: { label: 'Mobile phone', hint: 'With the country code, for example +44 7700 900123.' },
      work: { label: 'Work phone' },
      email: { label: 'Email address' },
      website: { label: 'Website', hint: 'https:// is added when the address names no scheme.' },
      street: { label: 'Street and number' },
      city: { label: 'Town or city' },
      region: { label: 'State, county or region' },
      postcode: { label: 'Postcode' },
      country: { label: 'Country' },
    },
    email: {
      to: { label: 'Email address', hint: 'Where the message goes, for example help@example.com.', required: 'Enter the email address' },
      subject: { label: 'Subject (optional)' },
      body: { label: 'Message (optional)' },
    },
    phone: {
      number: { label: 'Phone number', hint: 'With the country code, for example +1 555 010 9988. Spaces, dashes, dots and brackets are left out of the code.', required: 'Enter the phone number' },
    },
    sms: {
      number: { label: 'Phone number', hint: 'With the country code, for example +44 7700 900123.', required: 'Enter the phone number' },
      message: { label: 'Message (optional)', hint: 'The phone fills it in; the person sends it.' },
    },
    place: {
      lat: { label: 'Latitude', hint: 'Degrees from −90 (south) to 90 (north), for example 48.8584.', required: 'Enter the latitude' },
      lon: { label: 'Longitude', hint: 'Degrees from −180 (west) to 180 (east), for example 2.2945.', required: 'Enter the longitude' },
    },
    event: {
      summary: { label: 'Title', required: 'Enter the event’s title' },
      start: { label: 'Starts', hint: 'In your time zone; the code holds it in UTC.', required: 'Enter when the event starts' },
      end: { label: 'Ends (optional)' },
      location: { label: 'Place (optional)' },
      description: { label: 'Description (optional)' },
    },
  },

  errors: {
    urlSpaces: 'A web address has no spaces',
    urlInvalid: 'Enter a web address, like example.com/page',
    phoneChars: 'Use digits only, with + before the country code',
    emailInvalid: 'Enter an email address, like name@example.com',
    number: 'Enter a number of degrees, like 48.8584',
    latRange: 'Latitude must be between −90 and 90',
    lonRange: 'Longitude must be between −180 and 180',
    dateInvalid: 'Enter a date and time',
    endBeforeStart: 'The end must not be before the start',
    sizeRange: 'Enter a whole number of pixels from 1 to 1000',
    marginRange: 'Enter a whole number of modules from 0 to 100',
    colour: 'Choose a colour',
    prefix: 'Error: ',
  },

  payload: {
    label: 'Text in the code',
    hint: 'Built from the form above. You may change it here; changing the form again rebuilds it.',
    capacity: ({ unit, used, limit }, level) => `${used} of the ${limit} ${unitNames[unit]} a code at level ${level} holds`,
    over: 'Too long for a QR code at this level: shorten the text or choose a lower level.',
  },

  settings: {
    legend: 'Picture',
    size: { label: 'Size', hint: 'Width and height in pixels, 1 to 1000.', suffix: 'pixels' },
    level: {
      label: 'Error correction',
      hint: 'How much of the code may be damaged and still read. Higher levels hold less text.',
      options: levelNames,
    },
    margin: { label: 'Quiet zone', hint: 'The blank border, in modules, 0 to 100. Readers need 4.', suffix: 'modules' },
    dark: { label: 'Module colour' },
    light: { label: 'Background colour', hint: 'Modules must be darker than the background, with a contrast of at least 3:1.' },
    charset: {
      label: 'Character set',
      hint: 'UTF-8 suits nearly every reader. ISO-8859-1 and Shift_JIS are for older readers.',
      options: { 'UTF-8': 'UTF-8', 'ISO-8859-1': 'ISO-8859-1 (Latin-1)', Shift_JIS: 'Shift_JIS (Japanese)' },
    },
    format: {
      label: 'File format',
      hint: 'For downloading. PNG suits most uses; SVG and EPS scale for print.',
      options: { png: 'PNG', svg: 'SVG', gif: 'GIF', jpeg: 'JPEG', eps: 'EPS' },
    },
  },

  preview: {
    heading: 'Preview',
    alt: 'QR code of the text in the code',
    empty: 'Nothing to draw yet: fill in the form.',
    formErrors: 'Nothing to draw yet: correct the fields marked with an error.',
    settingsErrors: 'Nothing to draw: correct the picture settings.',
    ready: (size) => `QR code ready, ${size} by ${size} pixels.`,
    refused: 'chartd cannot draw this code:',
    unreachable: 'chartd did not answer. Check that it is running, then change something to try again.',
    failed: (status, reason) => `chartd could not draw the code (${status}${reason ? `: ${reason}` : ''}).`,
  },

  actions: {
    download: (format) => `Download ${texts.settings.format.options[format]}`,
    copy: 'Copy picture',
    downloaded: (name) => `Downloaded ${name}.`,
    copied: 'Picture copied. Paste it into a document or a message.',
    copyUnsupported: 'This browser does not let pages copy pictures: use Download instead.',
    copyFailed: 'The browser did not let the page copy the picture: use Download instead.',
    downloadFailed: (reason) => `The download failed: ${reason}`,
  },

  addresses: {
    heading: 'Addresses of this picture',
    intro: 'The same picture from each of chartd’s three APIs, for pages and scripts that ask one of them.',
    none: 'The addresses appear once there is a text to encode.',
    api: (api) => apiNames[api],
    urlLabel: (api) => `${apiNames[api]} address`,
    copy: 'Copy address',
    copyName: (api) => ` of the ${apiNames[api]}`,
    copied: (api) => `${apiNames[api]} address copied.`,
    unsupported: {
      charset: (charset) => `This API writes UTF-8 only: this address asks for UTF-8, not ${charset}.`,
      format: (format) => `This API draws PNG and SVG only: this address asks for PNG, not ${texts.settings.format.options[format]}.`,
      size: () => 'This API draws 10 pixels or more: it refuses this size.',
    },
    tooLong: 'This address is longer than chartd takes: send the text in a POST body instead.',
  },

  reader: {
    heading: 'Read a QR code',
    label: 'Picture with a QR code',
    hint: 'A photo or a screenshot. You can also drop a picture on this page, or paste one with Ctrl+V. '
      + 'Large photos are made smaller before they are sent.',
    dropHere: 'Drop the picture to read it',
    reading: (name) => `Reading ${name}…`,
    pasted: 'the pasted picture',
    found: (count) => (count === 1 ? 'Found 1 QR code.' : `Found ${count} QR codes.`),
    none: 'No QR code could be read in this picture. Try a sharper or closer picture.',
    notPicture: 'That file is not a picture this browser can open.',
    refused: (reason) => `chartd could not read this picture: ${reason}`,
    busy: (reason) => `chartd is busy: ${reason}`,
    unreachable: 'chartd did not answer. Check that it is running, then try again.',
    tooLarge: 'The picture stays too large to send, even made smaller.',
    thumbAlt: 'The picture that was read',
    code: (n) => `Code ${n}`,
    empty: '(empty text)',
    addressNote: 'This looks like an address or a command for a phone. It is shown as text only: check it before you use it.',
    copy: 'Copy text',
    copyName: (n) => ` of code ${n}`,
    copied: (n) => `Text of code ${n} copied.`,
  },

  copyFailed: 'The browser did not let the page copy: select the text and copy it yourself.',
  noscript: 'This page needs JavaScript to make and read QR codes.',
};
